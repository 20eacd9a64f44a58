// What a run of the suite says of each case: a line for each failure, TAP version 13, or JUnit XML
// for CI systems, and the summary "N passed, M failed" (with what was skipped or expected to fail).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// An expected failure is a listed known failure that failed again; one that passed is a failure.
enum class case_verdict { passed, failed, skipped, expected_failure };

struct case_result {
    std::string name;
    bool valid = false;          // what the reference says of its document
    bool known_failure = false;  // listed as one (--xfail)
    case_verdict verdict = case_verdict::passed;
    std::string why;  // for a failure: one line of printable ASCII
    // What the reader did, for a case that was run:
    bool ran = false;
    int exit_status = -1;          // or -1 for a crash
    std::string crash;             // how it ended, for a crash
    std::uint64_t line_named = 0;  // by a refusal's first report, where lines are compared
    double seconds = 0;
    std::uint64_t peak_memory_bytes = 0;  // the most memory the reader held (0: not learned)
    std::string box;                      // what the reader ran in, where the platform says
};

// "N passed, M failed", with ", K skipped" and ", X expected failures" where there are such.
std::string summary(const std::vector<case_result> &results);

// "slowest: NAME 0.412 s, NAME 0.120 s, NAME 0.101 s; most memory: NAME 38.2 MB" over the cases
// that ran (the memory left out where none was learned); "" when none ran.
std::string slowest_and_largest(const std::vector<case_result> &results);

// Text with XML's five special characters as their entities, for an attribute or an element.
std::string xml_escaped(const std::string &text);

// Why standard output could not take what was printed on it (closed by the pipe's reader, say);
// "" while it could.
std::string standard_output_problem();

// What a run tells each of its reporters, in order: that it starts with so many cases, each case's
// result as it ends (numbered from 1, in case order), and that it has ended, or else that it
// stopped before its end, and why. A new format is one more reporter. Those that return a string
// return "" or what kept the report from its place.
class run_reporter {
  public:
    virtual ~run_reporter() = default;
    virtual std::string run_starts(std::size_t cases) = 0;
    virtual void case_ends(std::size_t number, const case_result &result) = 0;
    virtual std::string run_ends(const std::vector<case_result> &results, double seconds) = 0;
    virtual std::string run_stops(const std::string &why) = 0;
};

// A line on standard output for each failure, "FAIL NAME: WHY", the summary, and a line with the
// slowest cases and the one that took the most memory. A stopped run's reason is the runner's
// message on standard error.
class plain_reporter : public run_reporter {
  public:
    std::string run_starts(std::size_t) override { return ""; }
    void case_ends(std::size_t number, const case_result &result) override;
    std::string run_ends(const std::vector<case_result> &results, double seconds) override;
    std::string run_stops(const std::string &) override { return ""; }
};

// TAP version 13 on standard output: the header and plan, an entry a case, the summary as a
// comment; "Bail out! WHY" for a run that stopped.
class tap_reporter : public run_reporter {
  public:
    std::string run_starts(std::size_t cases) override;
    void case_ends(std::size_t number, const case_result &result) override;
    std::string run_ends(const std::vector<case_result> &results, double seconds) override;
    std::string run_stops(const std::string &why) override;
};

// JUnit XML, a testsuite of one testcase a case, failures with their message, skips marked, handed
// to `save`, which puts it in its file and returns "" or what went wrong. It is saved at the start
// too, as a run that has not ended (an error), so that a run that is stopped or killed leaves no
// earlier run's green report; a run that stops is saved as an error that says why.
class junit_reporter : public run_reporter {
  public:
    explicit junit_reporter(std::function<std::string(const std::string &xml)> save) : save(std::move(save)) {}
    std::string run_starts(std::size_t) override;
    void case_ends(std::size_t, const case_result &) override {}
    std::string run_ends(const std::vector<case_result> &results, double seconds) override;
    std::string run_stops(const std::string &why) override;

  private:
    std::function<std::string(const std::string &xml)> save;
};
