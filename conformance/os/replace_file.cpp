// Writing a file at a path the user names (a report such as --junit's), the same on every platform.
#include "os/suite_files.h"

std::string replace_file(const std::string &path, const std::string &bytes)
{
    if (std::string unfit = unfit_for_a_file(path); !unfit.empty())
        return unfit;
    std::size_t name_at = 0;
    const std::string folder_path = folder_of_file(path, name_at);
    output_folder folder;
    if (std::string problem = open_existing_folder(folder_path, folder); !problem.empty())
        return "cannot write " + path + ": " + problem;
    std::string problem = replace_file_in(folder, path.substr(name_at), bytes);
    if (!problem.empty())
        problem = "cannot write " + path + problem.substr(problem.find(':'));
    return problem;
}
