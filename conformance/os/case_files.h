// The folder in which a run puts each document it gives a reader: made new in $TMPDIR (or /tmp; on
// Windows, %TMP%), one new file a document, and all of it removed when the run ends, however it
// ends. The folder is held for as long as the run lives (on POSIX locked, on Windows open without
// leave to delete it), so that a run that was killed (and so could not remove it) leaves a folder
// that the next run knows to be stale, and removes.
#pragma once

#include <cstdint>
#include <string>

class case_files {
  public:
    case_files() = default;
    case_files(const case_files &) = delete;
    case_files &operator=(const case_files &) = delete;
    ~case_files() { clear(); }

    // Makes the folder, after removing the stale folders of runs that were killed; "" or what went
    // wrong.
    std::string make_folder();
    // Writes `bytes` as a new file named for the case, in place of the last; "" or what went wrong.
    // `readers_doing` says that the file was there already: the reader made it (a run's folder is
    // its own and the reader's alone).
    std::string place(const std::string &name, const std::string &bytes, bool &readers_doing);
    const std::string &file() const { return current; }
    // Removes the file and the folder (saying so where the reader left files of its own there).
    void clear();

  private:
    std::string folder;
    std::string current;
    std::intptr_t folder_held =
        -1;  // the folder's descriptor (POSIX) or HANDLE (Windows) while the run lives
};
