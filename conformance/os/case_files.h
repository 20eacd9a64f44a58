// The folder in which a run puts each document it gives a reader: made new in $TMPDIR (or /tmp; on
// Windows, %TMP%), one new file a document, and all of it removed when the run ends, however it
// ends.
#pragma once

#include <string>

class case_files {
  public:
    case_files() = default;
    case_files(const case_files &) = delete;
    case_files &operator=(const case_files &) = delete;
    ~case_files() { clear(); }

    // Makes the folder; "" or what went wrong.
    std::string make_folder();
    // Writes `bytes` as a new file named for the case, in place of the last; "" or what went wrong.
    std::string place(const std::string &name, const std::string &bytes);
    const std::string &file() const { return current; }
    // Removes the file and the folder (saying so where the reader left files of its own there).
    void clear();

  private:
    std::string folder;
    std::string current;
};
