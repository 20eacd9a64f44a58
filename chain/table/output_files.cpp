/*
 * Reads whole files into memory and replaces output files by way of a temporary one. A
 * file_in_making keeps its first failure in problem, and later writes then do nothing, so a caller
 * can hand over many blocks and look at the outcome once, at place_as. A temporary file that was
 * not put in place is removed by the destructor.
 */
#include "output_files.h"
#include "chain_builder.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace fs = std::filesystem;

bool read_file(const char *path, std::string &bytes)
{
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    std::error_code size_unknown;
    const std::uintmax_t size = fs::file_size(path, size_unknown);
    // The spare MAX_ORDER + 8 bytes leave room for a later append without moving the text. When
    // the size cannot be had, the string simply grows as it is read.
    if (!size_unknown)
        bytes.reserve(static_cast<std::size_t>(size) + MAX_ORDER + 8);
    char block[1 << 16];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.append(block, got);
    bool ok = !std::ferror(file);
    // fclose may overwrite errno, in which the caller finds the reason of a failed read.
    int saved = errno;
    std::fclose(file);
    errno = saved;
    return ok;
}

bool same_file(const fs::path &a, const fs::path &b)
{
    std::error_code not_both;
    return fs::equivalent(a, b, not_both);
}

file_in_making::file_in_making(fs::path temporary) : temporary_path(std::move(temporary))
{
    file = std::fopen(temporary_path.c_str(), "wb");
    if (file == nullptr)
        problem = "cannot create " + temporary_path.string() + ": " + std::strerror(errno);
}

file_in_making::~file_in_making()
{
    if (file != nullptr)
        std::fclose(file);
    if (!placed)
        std::remove(temporary_path.c_str());
}

void file_in_making::write(std::string_view bytes)
{
    if (problem.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        problem = "cannot write " + temporary_path.string() + ": " + std::strerror(errno);
}

bool file_in_making::place_as(const fs::path &target)
{
    // Closing writes out the last buffered bytes, so a full disk may first show here, while the
    // target is still untouched.
    if (problem.empty() && std::fclose(file) != 0)
        problem = "cannot write " + temporary_path.string() + ": " + std::strerror(errno);
    file = nullptr;
    if (problem.empty() && std::rename(temporary_path.c_str(), target.c_str()) != 0)
        problem = "cannot write " + target.string() + ": " + std::strerror(errno);
    placed = problem.empty();
    return placed;
}

void remove_stale_data(const fs::path &source_path, const fs::path &keep, const fs::path &corpus)
{
    const std::string stem = source_path.stem().string() + ".";
    fs::path folder = source_path.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code unreadable;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, unreadable)) {
        const std::string name = entry.path().filename().string();
        // For the source table.S the stem is "table.", so a matching name has 6 + 16 + 4 = 26
        // characters.
        if (name.size() != stem.size() + 16 + 4 || !name.starts_with(stem) || !name.ends_with(".bin"))
            continue;
        const std::string digits = name.substr(stem.size(), 16);
        if (digits.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        if (same_file(entry.path(), keep) || same_file(entry.path(), corpus))
            continue;
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
    }
}
