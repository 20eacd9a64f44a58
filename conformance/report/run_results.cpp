/*
 * Writes a run's results as JSON and reads such a file back. At each stage results_reporter copies
 * the description of the run, adds whether it is complete, why it stopped and its cases, and hands
 * the text to its save function. read_results goes the other way: it checks the format, then that
 * the run ended, then the members it needs and each case, and returns the first problem in words.
 * Until a run ends its case list is written empty, which is why completeness is checked before the
 * cases are read.
 */
#include "report/run_results.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <set>

namespace {

std::string dumped(const nlohmann::json &value)
{
    // Words of the user's (a reader's path) need not be UTF-8: such bytes become U+FFFD.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

nlohmann::json case_json(const case_result &r)
{
    // What does not apply stays null, so that each case has the same members whatever happened to
    // it.
    nlohmann::json c = {
        {"name", r.name},         {"outcome", outcome_name(r)}, {"expected", r.valid ? "accept" : "refuse"},
        {"exit_status", nullptr}, {"crash", nullptr},           {"line", nullptr},
        {"message", r.why},       {"seconds", r.seconds},       {"peak_memory_bytes", r.peak_memory_bytes},
    };
    // A crash leaves the exit status null, so the -1 that stands for it in case_result is not
    // mistaken for a real status.
    if (r.ran && r.crash.empty())
        c["exit_status"] = r.exit_status;
    if (!r.crash.empty())
        c["crash"] = r.crash;
    // 0 means that no line was named, and is written as null.
    if (r.line_named != 0)
        c["line"] = r.line_named;
    c["box"] = r.box.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.box);
    return c;
}

// A member that describes, where it is a string; "" where it is missing or is not one, since a file
// is judged by its cases, not by how it names its run.
std::string string_of(const nlohmann::json &object, const char *name)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The same for a list of words, leaving out any that is not a string.
std::vector<std::string> strings_of(const nlohmann::json &object, const char *name)
{
    std::vector<std::string> words;
    const auto found = object.find(name);
    if (found != object.end() && found->is_array())
        for (const nlohmann::json &word : *found)
            if (word.is_string())
                words.push_back(word.get<std::string>());
    return words;
}

}  // namespace

const char *outcome_name(const case_result &result)
{
    switch (result.verdict) {
    case case_verdict::passed:
        return "pass";
    case case_verdict::skipped:
        return "skip";
    case case_verdict::expected_failure:
        return "xfail";
    case case_verdict::failed:
        break;
    }
    // A known failure that failed again has the verdict expected_failure and has returned above,
    // so a failed verdict on a known failure means that the case passed.
    return result.known_failure ? "xpass" : "fail";
}

results_reporter::results_reporter(const nlohmann::json &run,
                                   std::function<std::string(const std::string &json)> save)
    : run(std::make_unique<nlohmann::json>(run)), save(std::move(save))
{
}

// Defined here, where the JSON type is complete: the header only declares that type, and the
// unique_ptr could not delete it there.
results_reporter::~results_reporter() = default;

std::string results_reporter::run_starts(std::size_t)
{
    // A fresh copy at each stage, so the members set here do not carry over into the file of the
    // next one.
    nlohmann::json file = *run;
    file["complete"] = false;
    file["stopped"] = "the run has not ended: it is running, or it was killed";
    file["cases"] = nlohmann::json::array();
    return save(dumped(file));
}

std::string results_reporter::run_stops(const std::string &why)
{
    nlohmann::json file = *run;
    file["complete"] = false;
    file["stopped"] = "the run stopped before its end: " + why;
    file["cases"] = nlohmann::json::array();
    return save(dumped(file));
}

std::string results_reporter::run_ends(const std::vector<case_result> &results, double seconds)
{
    nlohmann::json file = *run;
    file["complete"] = true;
    // Written as null rather than left out, so the member is there in a finished file as well.
    file["stopped"] = nullptr;
    file["seconds"] = seconds;
    file["summary"] = summary(results);
    // A reference to the array inside `file`, so the cases pushed below land in what is saved.
    nlohmann::json &cases = file["cases"] = nlohmann::json::array();
    for (const case_result &r : results)
        cases.push_back(case_json(r));
    return save(dumped(file));
}

std::string checks_in_words(const kept_run &run)
{
    std::string checks = std::string(run.writer ? "a writer's documents, " : "") + "exit statuses";
    if (run.same_bytes)
        checks += ", the same bytes";
    if (run.json)
        checks += ", JSON";
    if (run.lines)
        checks += ", lines";
    if (run.path)
        checks += ", the file's path given";
    return checks;
}

std::string read_results(const std::string &text, kept_run &run)
{
    // Clears whatever the caller's `run` held. After a return with a problem it holds only what
    // was read up to that point, so it is of use only after "".
    run = {};
    std::vector<kept_result> &cases = run.cases;
    nlohmann::json file;
    try {
        file = nlohmann::json::parse(text);
    } catch (const std::exception &) {
        return "not JSON";
    }
    // The test for an object comes first because looking up a member by name in any other JSON
    // value throws.
    if (!file.is_object() || !file.contains("format") || file["format"] != RESULTS_FORMAT)
        return std::string("not a results file (\"format\" is not \"") + RESULTS_FORMAT + "\")";
    // Anything but the JSON value true is refused, a missing member included. Such a file lists no
    // cases, and read on it would pass for a run that had none.
    if (!file.contains("complete") || file["complete"] != true)
        return "the results of a run that did not end" +
               (file.contains("stopped") && file["stopped"].is_string()
                    ? " (" + file["stopped"].get<std::string>() + ")"
                    : std::string());
    if (!file.contains("suite_version") || !file["suite_version"].is_string())
        return "no \"suite_version\"";
    run.suite_version = file["suite_version"].get<std::string>();
    if (!file.contains("options") || !file["options"].is_object())
        return "no \"options\"";
    // These three options must be there and be booleans, since they say what the run's outcomes
    // mean. Each name is paired with the field that it fills.
    for (const auto &[name, checked] :
         {std::pair{"json", &run.json}, {"lines", &run.lines}, {"path", &run.path}}) {
        const nlohmann::json &options = file["options"];
        if (!options.contains(name) || !options[name].is_boolean())
            return std::string("no \"options\".\"") + name + "\" of true or false";
        *checked = options[name].get<bool>();
    }
    // These two may be missing, which reads as false, but a value of another type is still
    // refused.
    for (const auto &[name, checked] : {std::pair{"writer", &run.writer}, {"same_bytes", &run.same_bytes}}) {
        const nlohmann::json &options = file["options"];
        // `options` is const, and [] on a const object must not be given a missing name, so
        // contains has to come first here and in the assignment below.
        if (options.contains(name) && !options[name].is_boolean())
            return std::string("\"options\".\"") + name + "\" is not true or false";
        *checked = options.contains(name) && options[name].get<bool>();
    }
    run.reader = strings_of(file, "reader");
    run.platform = string_of(file, "platform");
    run.date = string_of(file, "date");
    if (!file.contains("cases") || !file["cases"].is_array())
        return "no \"cases\" list";
    std::set<std::string> names;
    for (const nlohmann::json &c : file["cases"]) {
        if (!c.is_object() || !c.contains("name") || !c["name"].is_string() || !c.contains("outcome") ||
            !c["outcome"].is_string())
            return "a case without a \"name\" or an \"outcome\"";
        kept_result kept;
        kept.name = c["name"].get<std::string>();
        kept.outcome = c["outcome"].get<std::string>();
        // The five words that outcome_name can return; a word added there has to be added here
        // too, or files that use it are refused.
        if (kept.outcome != "pass" && kept.outcome != "fail" && kept.outcome != "skip" &&
            kept.outcome != "xfail" && kept.outcome != "xpass")
            return kept.name + ": no such outcome as \"" + kept.outcome + "\"";
        kept.message = string_of(c, "message");
        kept.expected = string_of(c, "expected");
        kept.crash = string_of(c, "crash");
        // Anything but an unsigned number, such as the null written for no line, leaves the line
        // at 0.
        if (c.contains("line") && c["line"].is_number_unsigned())
            kept.line = c["line"].get<std::uint64_t>();
        // Only the first case that names a box sets it; later ones are not compared with it.
        if (run.box.empty())
            run.box = string_of(c, "box");
        // Which of two answers for one case would count? Neither: such a file is no run's.
        if (!names.insert(kept.name).second)
            return "the case " + kept.name + " twice";
        // The set of names holds its own copy, so moving the case away leaves the check for
        // duplicates intact.
        cases.push_back(std::move(kept));
    }
    return "";
}
