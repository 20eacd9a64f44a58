// What a run of the suite says of each case: a line for each failure, TAP version 14, or JUnit XML
// for CI systems, and the summary "N passed, M failed".
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

enum class case_verdict { passed, failed, skipped };

struct case_result {
    std::string name;
    case_verdict verdict = case_verdict::passed;
    std::string why;  // for a failure: one line of printable ASCII
    double seconds = 0;
};

// "N passed, M failed", with ", K skipped" where cases were skipped.
std::string summary(const std::vector<case_result> &results);

// What a run tells each of its reporters, in order: that it starts with so many cases, each case's
// result as it ends (numbered from 1, in case order), and that it has ended. A new format is one
// more reporter.
class run_reporter {
  public:
    virtual ~run_reporter() = default;
    virtual void run_starts(std::size_t cases) = 0;
    virtual void case_ends(std::size_t number, const case_result &result) = 0;
    // Returns "" or what kept the report from its place.
    virtual std::string run_ends(const std::vector<case_result> &results, double seconds) = 0;
};

// A line on standard output for each failure, "FAIL NAME: WHY", and the summary.
class plain_reporter : public run_reporter {
  public:
    void run_starts(std::size_t) override {}
    void case_ends(std::size_t number, const case_result &result) override;
    std::string run_ends(const std::vector<case_result> &results, double seconds) override;
};

// TAP version 14 on standard output: the header and plan, an entry a case, the summary as a comment.
class tap_reporter : public run_reporter {
  public:
    void run_starts(std::size_t cases) override;
    void case_ends(std::size_t number, const case_result &result) override;
    std::string run_ends(const std::vector<case_result> &results, double seconds) override;
};

// JUnit XML, a testsuite of one testcase a case, failures with their message, skips marked, handed
// at the end to `save`, which puts it in its file and returns "" or what went wrong.
class junit_reporter : public run_reporter {
  public:
    explicit junit_reporter(std::function<std::string(const std::string &xml)> save) : save(std::move(save)) {}
    void run_starts(std::size_t) override {}
    void case_ends(std::size_t, const case_result &) override {}
    std::string run_ends(const std::vector<case_result> &results, double seconds) override;

  private:
    std::function<std::string(const std::string &xml)> save;
};
