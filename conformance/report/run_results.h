// The results file of a run (`run --results FILE`): JSON that a reader's CI keeps, to compare a run
// with the next one (`compare`). Its schema is in stategraph-conformance(1); "format" names its
// version, and a change that would break a reader of it is a new version.
#pragma once

#include "report/run_report.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

inline constexpr char RESULTS_FORMAT[] = "stategraph-conformance results 1";

// A case's outcome as the file names it: "pass", "fail", "skip", "xfail" (a known failure that
// failed) or "xpass" (a known failure that passed, which fails the run).
const char *outcome_name(const case_result &result);

// The results, written at the start as a run that has not ended ("complete": false), as one that
// stopped with why, and at the end with every case; each time handed to `save`, which puts it in its
// file and returns "" or what went wrong. `run` holds the members that describe the run (the suite's
// version, the reader, the platform, the date, the options).
class results_reporter : public run_reporter {
  public:
    results_reporter(const nlohmann::json &run, std::function<std::string(const std::string &json)> save);
    ~results_reporter() override;
    std::string run_starts(std::size_t) override;
    void case_ends(std::size_t, const case_result &) override {}
    std::string run_ends(const std::vector<case_result> &results, double seconds) override;
    std::string run_stops(const std::string &why) override;

  private:
    std::unique_ptr<nlohmann::json> run;  // (the JSON library's whole header stays in the .cpp)
    std::function<std::string(const std::string &json)> save;
};

// A case as a results file holds it, for `compare` and `report`.
struct kept_result {
    std::string name;
    std::string outcome;
    std::string message;
    std::string expected;    // "accept", "refuse", or "" where the file does not say
    std::string crash;       // how the reader ended, for a crash or a time limit; "" else
    std::uint64_t line = 0;  // the line the reader's refusal named (0: none, or not compared)
};

// A results file as `compare` and `report` read it: what the run checked, who ran it where, and its
// cases. Members the reading does not know are passed over, so that a newer runner's file still reads.
struct kept_run {
    std::string suite_version;
    bool json = false;
    bool lines = false;
    bool path = false;
    std::vector<std::string> reader;  // the reader's (or writer's) words
    std::string platform;             // "" where the file does not say
    std::string date;
    std::string box;          // what the first case that says so was run in
    bool writer = false;      // a writer's run, whose cases are the writers' (older files: false)
    bool same_bytes = false;
    std::vector<kept_result> cases;
};

// What a run checked, in words: "exit statuses, JSON, lines"; a writer's "a writer's documents,
// exit statuses, the same bytes".
std::string checks_in_words(const kept_run &run);

// Reads a results file's text into `run`; "" or why it is not a results file of a run that ended
// (which cannot be compared: a run that stopped holds no answer for its cases), or names a case twice.
std::string read_results(const std::string &text, kept_run &run);
