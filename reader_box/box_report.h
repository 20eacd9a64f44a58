// What stategraph-box tells the runner that started it, on the one pipe that only the two of them
// hold: one report, at the end, after everything in the box has ended.
#pragma once

#include <cstdint>

// The box's descriptors as the runner hands them over: the reader's standard streams at 0 to 2,
// the runner's pipe (read end: a byte or its close means stop) and the report pipe (write end).
inline constexpr int BOX_RUNNER_PIPE = 3;
inline constexpr int BOX_REPORT_PIPE = 4;

// The word that starts the box as `bench`'s floor instead: a program that reads its standard input
// to its end and does nothing else, as small as a process gets here; given a FILE after the word,
// it then copies FILE to standard output (a writer's floor: what a writer does at the least).
inline constexpr char BOX_FLOOR_WORD[] = "--read-standard-input-to-its-end";

// Changed whenever the report's layout does, so that a runner never reads a box of another release.
inline constexpr std::uint32_t BOX_REPORT_MAGIC = 0x53474231;  // "SGB1"

// The kind of box the platform gave: a PID namespace of the reader's own (as root, or in a user
// namespace of its own), or, where the kernel refuses both, a subreaper above the reader; where that
// is refused too (qemu's user-mode emulation refuses it), the reader's process group alone, which a
// process that leaves it escapes.
enum class box_kind : std::uint32_t { pid_namespace = 1, subreaper = 2, process_group = 3 };

struct box_report {
    enum kind_type : std::uint32_t { could_not_start = 1, ended = 2, stopped = 3, lost = 4 };
    std::uint32_t magic;
    kind_type kind;
    box_kind box;
    std::int32_t value;              // could_not_start, lost: errno; ended: the reader's wait status
    std::int64_t peak_memory_bytes;  // ended: the reader's largest resident size, with its children's
                                     // that it waited for; 0 where unknown
    std::int64_t microseconds;       // ended: from the reader's start to its end
};

inline const char *box_kind_name(box_kind kind)
{
    return kind == box_kind::pid_namespace   ? "pid namespace"
           : kind == box_kind::subreaper     ? "subreaper"
           : kind == box_kind::process_group ? "process group"
                                             : "none";
}
