// Writing a file at a path the user names (a report such as --junit's), and reading one (a list of
// known failures, a results file), the same on every platform.
#include "os/suite_files.h"

#include <cerrno>
#include <cstring>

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

std::string read_whole_file(const std::string &path, std::string &text)
{
    text.clear();
    std::FILE *file = open_for_reading(path);
    if (file == nullptr)
        return "cannot read " + path + ": " + std::strerror(errno);
    char block[1 << 16];
    errno = 0;
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        text.append(block, got);
    const int failure = std::ferror(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(file);
    return failure != 0 ? "cannot read " + path + ": " + std::strerror(failure) : "";
}
