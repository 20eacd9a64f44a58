// Helpers for the tests of the npm packages: the packages made from the build's installed programs,
// a project they are installed in offline, and a program run with no shell between.
#pragma once

#include "program_runs.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Why the npm packages cannot be tested on this machine, or "" when they can.
std::string npm_missing();

// A registry that must never be asked: a socket that listens on the loopback and answers nothing.
// It counts the connections made to it, which the kernel completes whether or not they are accepted.
class unasked_registry {
  public:
    unasked_registry();
    ~unasked_registry();
    unasked_registry(const unasked_registry &) = delete;
    unasked_registry &operator=(const unasked_registry &) = delete;
    std::string url() const;
    int connections_made();

  private:
    int socket_ = -1;
    int port_ = 0;
};

// How a process ended.
struct process_end {
    std::string out;
    std::string err;
    int status = -1;  // its exit status, or -1 where a signal ended it
    int signal = 0;   // the signal that ended it, or 0
};

// Runs `argv` (argv[0] looked up on the PATH) with no shell between, so that a death by a signal is
// seen as one: `input` on its standard input, `environment` ("NAME=VALUE") added to this process's,
// and `meanwhile` called with its pid while it runs. No core files: programs crash here on purpose.
process_end run_directly(const std::vector<std::string> &argv, const std::string &input = "",
                         const std::vector<std::string> &environment = {},
                         const std::function<void(pid_t)> &meanwhile = {});

// Waits up to 30 s for `file` to exist; whether it does.
bool wait_for_file(const std::filesystem::path &file);

// The cache, and so the logs, of the npm that make_packages.mjs runs here.
std::filesystem::path make_packages_npm_cache();

// Runs packaging/npm/make_packages.mjs with `arguments` (shell words), its temporary folders made in
// `temporary`, so that a test can tell what it left there; `before` is shell text put before the
// command (a umask, assignments to the environment).
run_result run_make_packages(const std::string &arguments, const std::filesystem::path &temporary,
                             const std::string &before = "");

// The build's programs as cmake --install lays them out, and the packages made of them.
struct npm_packages {
    std::filesystem::path programs;  // PREFIX/bin
    std::filesystem::path main;      // stategraph-VERSION.tgz
    std::filesystem::path platform;  // stategraph-linux-x64-VERSION.tgz
};

// Installs the build's programs into a prefix in `folder` and makes the main package and
// linux-x64's into a folder there; returns why it could not, or "".
std::string make_npm_packages(const std::filesystem::path &folder, npm_packages &made);

// A project folder of a user's, with npm run as the tests need it: a cache and user configuration of
// the test's own (not ~/.npm or ~/.npmrc), offline, and a registry that must not be asked.
class npm_project {
  public:
    npm_project(const std::filesystem::path &folder, const std::string &registry);
    // Installs the tarballs into the project, as `npm install` does; npm's output where it fails, or "".
    std::string install(const std::vector<std::filesystem::path> &tarballs) const;
    // Runs a shell command in the project's folder, npm's environment set.
    run_result run_here(const std::string &command) const;
    // The command that npm put on the project's PATH for `program`.
    std::filesystem::path command(const std::string &program) const;
    // Where the package of linux-x64's programs is installed.
    std::filesystem::path platform_package() const;

  private:
    std::filesystem::path folder_;
    std::string environment_;  // a shell command that exports npm's settings
};
