#include "report/bench_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

namespace {

constexpr char BENCH_FORMAT[] = "stategraph-conformance bench 1";

// A member that describes the bench, where it is a string; "" else.
std::string string_of(const nlohmann::json &object, const char *name)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A size's runs of each program; "" or what is wrong with them.
std::string read_size(const nlohmann::json &measured, bench_size &size)
{
    if (!measured.is_object() || !measured.contains("bytes") || !measured["bytes"].is_number_unsigned() ||
        !measured.contains("programs") || !measured["programs"].is_object())
        return "a size without its \"bytes\" or its \"programs\"";
    size.bytes = measured["bytes"].get<std::uint64_t>();
    for (int p = 0; p < BENCH_PROGRAMS; ++p) {
        const nlohmann::json &programs = measured["programs"];
        const auto program = programs.find(BENCH_PROGRAM_NAMES[p]);
        if (program == programs.end() || !program->is_object() || !program->contains("runs") ||
            !(*program)["runs"].is_array() || (*program)["runs"].empty())
            return std::string("a size without the runs of the ") + BENCH_PROGRAM_NAMES[p];
        for (const nlohmann::json &r : (*program)["runs"]) {
            if (!r.is_object() || !r.contains("seconds") || !r["seconds"].is_number() || r["seconds"] <= 0 ||
                !r.contains("peak_memory_bytes") || !r["peak_memory_bytes"].is_number_unsigned())
                return "a run without its \"seconds\" or its \"peak_memory_bytes\"";
            size.runs[p].push_back({r["seconds"].get<double>(), r["peak_memory_bytes"].get<std::uint64_t>()});
        }
    }
    return "";
}

}  // namespace

std::string read_bench(const std::string &text, kept_bench &bench)
{
    bench = {};
    nlohmann::json file;
    try {
        file = nlohmann::json::parse(text);
    } catch (const std::exception &) {
        return "not JSON";
    }
    if (!file.is_object() || string_of(file, "format") != BENCH_FORMAT)
        return std::string("not a bench file (\"format\" is not \"") + BENCH_FORMAT + "\")";
    if (!file.contains("complete") || file["complete"] != true)
        return "the figures of a bench that did not end";
    if (file.contains("reader") && file["reader"].is_array())
        for (const nlohmann::json &word : file["reader"])
            if (word.is_string())
                bench.reader.push_back(word.get<std::string>());
    bench.suite_version = string_of(file, "suite_version");
    bench.platform = string_of(file, "platform");
    bench.date = string_of(file, "date");
    if (!file.contains("sizes") || !file["sizes"].is_array() || file["sizes"].empty())
        return "no \"sizes\" measured";
    for (const nlohmann::json &measured : file["sizes"]) {
        bench_size size;
        if (std::string problem = read_size(measured, size); !problem.empty())
            return problem;
        bench.sizes.push_back(std::move(size));
    }
    std::sort(bench.sizes.begin(), bench.sizes.end(),
              [](const bench_size &a, const bench_size &b) { return a.bytes < b.bytes; });
    return "";
}
