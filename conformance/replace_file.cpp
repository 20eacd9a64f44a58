// Writing a file at a path the user names (a report such as --junit's), on every platform.
#include "suite_files.h"

std::string replace_file(const std::string &path, const std::string &bytes)
{
    if (std::string unfit = unfit_for_a_file(path); !unfit.empty())
        return unfit;
#ifdef _WIN32
    const std::size_t separator = path.find_last_of("/\\");
    const std::string folder_path = separator == std::string::npos ? "." : path.substr(0, separator + 1);
#else
    const std::size_t separator = path.rfind('/');
    const std::string folder_path =
        separator == std::string::npos ? "." : separator == 0 ? "/" : path.substr(0, separator);
#endif
    output_folder folder;
    if (std::string problem = open_existing_folder(folder_path, folder); !problem.empty())
        return "cannot write " + path + ": " + problem;
    std::string problem = replace_file_in(folder, path.substr(separator + 1), bytes);
    if (!problem.empty())
        problem = "cannot write " + path + problem.substr(problem.find(':'));
    return problem;
}
