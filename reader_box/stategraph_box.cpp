// stategraph-box: the box that stategraph-conformance runs each reader in. The runner starts it
// with the reader's standard streams at 0 to 2, its stop pipe at 3 and the report pipe at 4; it
// starts the reader with 0 to 2 alone, ends everything the reader started when the reader ends or
// the runner says stop (or goes), and only then writes its one report.
#include "box_report.h"
#include "namespace_box.h"
#include "reader_start.h"
#include "subreaper_box.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

const char USAGE[] = "usage: stategraph-box READER [ARGUMENT...]\n"
                     "stategraph-box runs a reader for stategraph-conformance, which starts it with the\n"
                     "descriptors it needs; it is not run by hand.\n";

void close_from(int first)
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0) == 0)
        return;
#endif
    const long open_max = sysconf(_SC_OPEN_MAX);
    for (int descriptor = first; descriptor < (open_max > 0 && open_max < (1 << 20) ? open_max : 1 << 16);
         ++descriptor)
        close(descriptor);
}

int read_standard_input_to_its_end()
{
    char block[1 << 16];
    for (;;) {
        const ssize_t got = read(0, block, sizeof block);
        if (got == 0)
            return 0;
        if (got < 0 && errno != EINTR)
            return 2;
    }
}

int copy_to_standard_output(const char *path)
{
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 2;
    char block[1 << 16];
    for (;;) {
        const ssize_t got = read(in, block, sizeof block);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return 2;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(1, block + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno != EINTR)
                return 2;
            done += put > 0 ? put : 0;
        }
    }
    close(in);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], BOX_FLOOR_WORD) == 0) {
        const int status = read_standard_input_to_its_end();
        return status != 0 || argc == 2 ? status : copy_to_standard_output(argv[2]);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("stategraph-box %s\n", STATEGRAPH_VERSION);
        return 0;
    }
    int start = 1;
    if (argc >= 2 && std::strcmp(argv[1], "--") == 0)
        start = 2;
    if (start >= argc || fcntl(BOX_RUNNER_PIPE, F_GETFD) < 0 || fcntl(BOX_REPORT_PIPE, F_GETFD) < 0) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    // Only the reader's streams go on to it; the two pipes stay with the box. The reader's standard
    // error is kept aside for it, and the box's own goes nowhere: nothing the box might say (a
    // sanitizer's report, say) may land in what the reader is judged by.
    close_from(BOX_REPORT_PIPE + 1);
    fcntl(BOX_RUNNER_PIPE, F_SETFD, FD_CLOEXEC);
    fcntl(BOX_REPORT_PIPE, F_SETFD, FD_CLOEXEC);
    const int reader_error = fcntl(2, F_DUPFD_CLOEXEC, BOX_REPORT_PIPE + 1);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (reader_error < 0 || nowhere < 0 || dup2(nowhere, 2) < 0) {
        const box_report failed{
            BOX_REPORT_MAGIC, box_report::could_not_start, box_kind::subreaper, errno, 0, 0};
        send_report(BOX_REPORT_PIPE, failed);
        return 0;
    }
    close(nowhere);
    // The runner decides when its readers end; signals meant for it are not the box's.
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        signal(number, SIG_IGN);
    signal(SIGCHLD, SIG_DFL);

    char *const *reader = argv + start;
    const bool in_namespace = enter_pid_namespace();
#ifdef __linux__
    // A process of the same user may not open this one's descriptors through /proc. (Only now: a
    // process that is not dumpable cannot write its own user namespace's maps.)
    prctl(PR_SET_DUMPABLE, 0);
#endif
    const box_report report = in_namespace ? run_in_pid_namespace(reader, BOX_RUNNER_PIPE, reader_error)
                                           : run_under_subreaper(reader, BOX_RUNNER_PIPE, reader_error);
    send_report(BOX_REPORT_PIPE, report);
    return 0;
}
