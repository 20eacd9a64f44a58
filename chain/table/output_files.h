// The files chain-build reads and writes, handled so that a failure at any point loses nothing.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// Reads a whole file, with room for what the builder appends; on failure returns false and leaves
// the reason in errno.
bool read_file(const char *path, std::string &bytes);

// True when both paths exist and are one file, whatever the names.
bool same_file(const std::filesystem::path &a, const std::filesystem::path &b);

// An output file in the making: bytes go to a temporary file beside the target, which a rename
// then puts in place, so the target is whole or untouched. A temporary file that an earlier run
// left behind is overwritten.
class file_in_making {
  public:
    explicit file_in_making(std::filesystem::path temporary);
    ~file_in_making();
    file_in_making(const file_in_making &) = delete;
    file_in_making &operator=(const file_in_making &) = delete;

    void write(std::string_view bytes);

    // Closes the file and renames it to `target`; on failure returns false with `problem` set.
    bool place_as(const std::filesystem::path &target);

    std::string problem;

  private:
    std::filesystem::path temporary_path;
    std::FILE *file = nullptr;
    bool placed = false;
};

// Removes the data files of earlier runs: STEM.<16 hex digits>.bin beside the source, other than
// `keep` and never the corpus.
void remove_stale_data(const std::filesystem::path &source_path, const std::filesystem::path &keep,
                       const std::filesystem::path &corpus);
