/*
 * Makes the npm packages, installs them into projects of the tests' own and runs programs, through
 * a shell or directly. make_npm_packages gives the tarballs, npm_project installs them under
 * settings that keep npm offline, and the paths it gives lead to what was installed. An
 * unasked_registry has to exist before the project that is given its url, and its count is read
 * after npm has run. The shell commands go through run(), while run_directly forks by itself and
 * keeps its files in scratch_dir().
 */
#include "npm_runs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

std::string npm_missing()
{
    for (const char *tool : {"node", "npm", "npx"})
        if (run(std::string("command -v ") + tool + " >/dev/null").status != 0)
            return std::string("no ") + tool + " on the PATH (tools/setup installs nodejs and npm)";
    return "";
}

unasked_registry::unasked_registry()
{
    // Non-blocking, so that the loop in connections_made ends on an empty queue instead of
    // hanging; close-on-exec, so that a program started meanwhile does not keep the port open past
    // the destructor.
    socket_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the kernel pick a free one; getsockname then writes the chosen
    // port back here for url().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        listen(socket_, 64) != 0 || getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        std::abort();
    port_ = ntohs(address.sin_port);
}

unasked_registry::~unasked_registry()
{
    close(socket_);
}

std::string unasked_registry::url() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

// Takes the waiting connections off the queue, so a call counts those since the call before: after
// three connections it gives 3, then 0.
int unasked_registry::connections_made()
{
    int made = 0;
    for (int connection; (connection = accept(socket_, nullptr, nullptr)) >= 0; ++made)
        close(connection);
    return made;
}

// Uses files rather than pipes, so a child that writes a lot never blocks on a reader. Their names
// are fixed, so calls must not overlap, and each run overwrites the files of the last.
process_end run_directly(const std::vector<std::string> &argv, const std::string &input,
                         const std::vector<std::string> &environment,
                         const std::function<void(pid_t)> &meanwhile)
{
    const fs::path in_path = scratch_dir() / "direct-stdin";
    const fs::path out_path = scratch_dir() / "direct-stdout";
    const fs::path err_path = scratch_dir() / "direct-stderr";
    // The temporary stream closes at the end of this statement, so the input is complete on disk
    // before the fork.
    std::ofstream(in_path, std::ios::binary) << input;
    std::vector<char *> words;
    for (const std::string &word : argv)
        words.push_back(const_cast<char *>(word.c_str()));
    words.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        const int in = open(in_path.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit skips the atexit handlers inherited from the parent; exit would run scratch_dir's
        // and delete the folder the parent still uses.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(125);
        // putenv keeps the pointer it is given, which holds here because `environment` lives until
        // execvp. Only the child's environment changes.
        for (const std::string &variable : environment)
            putenv(const_cast<char *>(variable.c_str()));
        execvp(words[0], words.data());
        _exit(127);
    }
    process_end end;
    if (child < 0)
        return end;
    // The child is not reaped yet, so its pid cannot pass to another process during the call. It
    // may not have reached execvp by then.
    if (meanwhile)
        meanwhile(child);
    int status = 0;
    // A wait cut short by a signal handler is begun again; `meanwhile` must therefore leave the
    // reaping to this loop.
    while (waitpid(child, &status, 0) < 0) {
    }
    end.out = read_file(out_path);
    end.err = read_file(err_path);
    // A death by signal 11 gives signal 11 and leaves status at -1; an exit with 3 gives status 3
    // and signal 0.
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    else
        end.status = WEXITSTATUS(status);
    return end;
}

// 3000 tries of 10 ms make the 30 s. Existence says nothing of the contents: the writer may not
// have finished.
bool wait_for_file(const fs::path &file)
{
    for (int tries = 0; tries < 3000; ++tries) {
        if (fs::exists(file))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

fs::path make_packages_npm_cache()
{
    return scratch_dir() / "make_packages npm cache";
}

// `before` is joined straight onto TMPDIR=, so it must end in a space or a separator, as "umask
// 077; " does. `arguments` goes in unquoted, so the caller quotes its words.
run_result run_make_packages(const std::string &arguments, const fs::path &temporary,
                             const std::string &before)
{
    fs::create_directories(temporary);
    const fs::path script = fs::path(NPM_PACKAGING_DIR) / "make_packages.mjs";
    // npm pack's logs go to the run's scratch folder, not the user's ~/.npm.
    return run(before + "TMPDIR=" + shell_quoted(temporary.string()) +
               " npm_config_cache=" + shell_quoted(make_packages_npm_cache().string()) + " node " +
               shell_quoted(script.string()) + " " + arguments);
}

std::string make_npm_packages(const fs::path &folder, npm_packages &made)
{
    const fs::path prefix = folder / "prefix with space";
    const run_result installed =
        run("cmake --install " + shell_quoted(BINARY_DIR) + " --prefix " + shell_quoted(prefix.string()));
    if (installed.status != 0)
        return "cmake --install failed:\n" + installed.out + installed.err;
    made.programs = prefix / "bin";
    const fs::path out = folder / "npm packages";
    const run_result packed = run_make_packages("--version " + std::string(STATEGRAPH_VERSION) + " --out " +
                                                    shell_quoted(out.string()) + " --platform " +
                                                    shell_quoted("linux-x64=" + made.programs.string()),
                                                folder / "make_packages temporary");
    if (packed.status != 0)
        return "make_packages.mjs failed:\n" + packed.out + packed.err;
    // The names are worked out, not looked up: version 1.2.3 gives stategraph-1.2.3.tgz.
    made.main = out / ("stategraph-" + std::string(STATEGRAPH_VERSION) + ".tgz");
    made.platform = out / ("stategraph-linux-x64-" + std::string(STATEGRAPH_VERSION) + ".tgz");
    return "";
}

npm_project::npm_project(const fs::path &folder, const std::string &registry) : folder_(folder)
{
    fs::create_directories(folder_);
    std::ofstream(folder_ / "package.json") << "{\"name\": \"npm-package-test\", \"private\": true}\n";
    // A sibling of the project, so npm's cache and configuration stay out of the folder under
    // test: /t/app gets "/t/app npm".
    const fs::path npm_home = folder_.parent_path() / (folder_.filename().string() + " npm");
    fs::create_directories(npm_home);
    std::ofstream(npm_home / "npmrc").flush();
    // A broken promise of --offline would fail within seconds rather than at npm's five minutes.
    environment_ = "export npm_config_cache=" + shell_quoted((npm_home / "cache").string()) +
                   " npm_config_userconfig=" + shell_quoted((npm_home / "npmrc").string()) +
                   " npm_config_registry=" + shell_quoted(registry) +
                   " npm_config_offline=true npm_config_update_notifier=false npm_config_fetch_retries=0"
                   " npm_config_fetch_timeout=5000; ";
}

std::string npm_project::install(const std::vector<fs::path> &tarballs) const
{
    std::string command = "npm install --offline --no-audit --no-fund";
    for (const fs::path &tarball : tarballs)
        command += " " + shell_quoted(tarball.string());
    const run_result installed = run_here(command);
    return installed.status == 0 ? "" : "npm install failed:\n" + installed.out + installed.err;
}

run_result npm_project::run_here(const std::string &command) const
{
    // The settings are exported, so they hold for each part of `command`; assignments put before
    // `a && b` would reach only a.
    return run("cd " + shell_quoted(folder_.string()) + " && " + environment_ + command);
}

fs::path npm_project::command(const std::string &program) const
{
    return folder_ / "node_modules" / ".bin" / program;
}

fs::path npm_project::platform_package() const
{
    return folder_ / "node_modules" / "@stategraph" / "linux-x64";
}
