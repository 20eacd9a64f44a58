// The folder in which a run puts each document it gives a reader: made new in $TMPDIR (or /tmp; on
// Windows, %TMP%), one new file a document in each of the run's slots (one a reader running at
// once), and all of it removed when the run ends, however it ends. The folder is held for as long as the run
// lives (on POSIX locked, on Windows open without leave to delete it), so that a run that was killed (and so
// could not remove it) leaves a folder that the next run knows to be stale, and removes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The most readers a run has at once, and so the most case files its folder holds.
inline constexpr std::size_t MOST_SLOTS = 64;

class case_files {
  public:
    case_files() = default;
    case_files(const case_files &) = delete;
    case_files &operator=(const case_files &) = delete;
    ~case_files() { clear(); }

    // Makes the folder with room for `slots` files at once, after removing the stale folders of
    // runs that were killed; "" or what went wrong.
    std::string make_folder(std::size_t slots = 1);
    // Writes `bytes` as a new file named for the case, in place of the slot's last; "" or what went
    // wrong. `readers_doing` says that the file was there already: a reader made it (a run's
    // folder is its own and its readers' alone). Slots may be placed from threads of their own.
    std::string place(std::size_t slot, const std::string &name, const std::string &bytes,
                      bool &readers_doing)
    {
        return place_from(
            slot, name, [&](const byte_sink &sink) { return sink(bytes); }, readers_doing);
    }
    // The same for a document written piece by piece: `write` hands each piece to the sink it is
    // given, and returns whether it could make them all (a sink that refuses one is trouble with the
    // file, said in what place_from returns).
    using byte_sink = std::function<bool(std::string_view)>;
    std::string place_from(std::size_t slot, const std::string &name,
                           const std::function<bool(const byte_sink &)> &write, bool &readers_doing);
    const std::string &file(std::size_t slot) const { return current[slot]; }
    // The bytes free for this user in the folder's file system (UINT64_MAX where that is unknown).
    std::uint64_t free_bytes() const;
    // Removes the slot's file, so that another slot may take its name.
    void remove(std::size_t slot);
    // Removes the file and the folder (saying so where the reader left files of its own there).
    void clear();

  private:
    std::string folder;
    std::vector<std::string> current;  // each slot's file, or ""
    std::intptr_t folder_held =
        -1;  // the folder's descriptor (POSIX) or HANDLE (Windows) while the run lives
};
