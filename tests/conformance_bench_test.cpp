// `stategraph-conformance bench` on readers whose memory and time are known: it must tell a
// streaming reader from one that holds its input, and a linear one from one that slows down.
#include "program_runs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace {

run_result bench(const std::string &options, const std::string &reader)
{
    return run(shell_quoted(STATEGRAPH_CONFORMANCE) + " bench " + options + " -- " + reader);
}

TEST(ConformanceBench, TellsBoundedFromGrowingMemoryAndLinearFromFallingTime)
{
    struct {
        const char *reader_is;
        std::string sizes;
        std::string reader;
        const char *memory;  // the verdict's first word
        const char *time;
    } const cases[] = {
        {"the checker, which streams", "256K,4M,32M", shell_quoted(STATEGRAPH_CHECK), "bounded", "linear"},
        {"a reader that holds its whole input", "256K,32M",
         python3() + " -c 'import sys; sys.stdin.buffer.read()'", "grows", nullptr},
        // Its sleep at the smaller size (0.1 s) is as long as a slow start of its three programs,
        // so that a loaded machine cannot hide the square behind the start: 6.4 s at the larger.
        {"a reader whose time grows with the square of its input", "512K,4M",
         "sh -c 'n=$(wc -c); sleep $(awk -v n=\"$n\" \"BEGIN { print (n / 1660000) ^ 2 }\")'", nullptr,
         "falls"},
    };
    for (const auto &c : cases) {
        const run_result result = bench("--runs 1 --sizes " + c.sizes, c.reader);
        EXPECT_EQ(result.status, 0) << c.reader_is << "\n" << result.out << result.err;
        const std::vector<std::string> lines = lines_of(result.out);
        ASSERT_GE(lines.size(), 2u) << c.reader_is;
        if (c.memory != nullptr) {
            EXPECT_TRUE(lines[lines.size() - 2].starts_with("memory: " + std::string(c.memory) + ": "))
                << c.reader_is << "\n"
                << result.out;
        }
        if (c.time != nullptr) {
            EXPECT_TRUE(lines.back().starts_with("time: " + std::string(c.time) + ": "))
                << c.reader_is << "\n"
                << result.out;
        }
        // A table a size, each with the three programs.
        for (const char *program : {"\n  reader ", "\n  reference ", "\n  floor "}) {
            EXPECT_NE(result.out.find(program), std::string::npos) << c.reader_is << "\n" << result.out;
        }
    }
}

TEST(ConformanceBench, AReaderThatRefusesAValidDocumentStopsTheBenchWithItsMessage)
{
    const run_result result =
        bench("--runs 1 --sizes 256K,1M", "sh -c 'echo \"reader.sh:5: no such rule\" >&2; exit 1'");
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "stategraph-conformance: the reader refuses it (exit 1) on the valid document of 256 "
              "KiB: reader.sh:5: no such rule; a benchmark of a reader that is wrong means nothing\n");
    for (const char *usage : {"--sizes 1M -- true", "--sizes 1M,frog -- true", "--sizes 1M,100 -- true",
                              "--runs 0 -- true", "--sizes 1M,2M"}) {
        const run_result refused = run(shell_quoted(STATEGRAPH_CONFORMANCE) + " bench " + usage);
        EXPECT_EQ(refused.status, 2) << usage << "\n" << refused.err;
        EXPECT_NE(refused.err.find("\nusage: "), std::string::npos) << usage << "\n" << refused.err;
    }
}

TEST(ConformanceBench, WritesItsFiguresAsJsonAndAPlotOfBothPanels)
{
    const std::filesystem::path json = scratch_dir() / "bench $x.json";
    const std::filesystem::path plot = scratch_dir() / "bench 'plot'.svg";
    const run_result result = bench("--runs 2 --sizes 256K,2M --json " + shell_quoted(json.string()) +
                                        " --plot " + shell_quoted(plot.string()),
                                    shell_quoted(STATEGRAPH_CHECK));
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    const nlohmann::json figures = nlohmann::json::parse(read_file(json));
    EXPECT_EQ(figures.at("format"), "stategraph-conformance bench 1");
    EXPECT_EQ(figures.at("reader").at(0), STATEGRAPH_CHECK);
    EXPECT_EQ(figures.at("runs"), 2);
    ASSERT_EQ(figures.at("sizes").size(), 2u);
    EXPECT_EQ(figures.at("sizes").at(0).at("bytes"), 256 * 1024);
    for (const nlohmann::json &size : figures.at("sizes")) {
        EXPECT_GT(size.at("reader_to_reference").get<double>(), 0);
        EXPECT_GT(size.at("reader_to_floor").get<double>(), 0);
        for (const char *program : {"reader", "reference", "floor"}) {
            const nlohmann::json &p = size.at("programs").at(program);
            ASSERT_EQ(p.at("runs").size(), 2u) << program;
            for (const nlohmann::json &r : p.at("runs")) {
                EXPECT_GT(r.at("seconds").get<double>(), 0) << program;
                EXPECT_GT(r.at("peak_memory_bytes").get<std::uint64_t>(), 0u) << program;
            }
            EXPECT_LE(p.at("slowest_mb_per_s").get<double>(), p.at("median_mb_per_s").get<double>())
                << program;
            EXPECT_LE(p.at("median_mb_per_s").get<double>(), p.at("fastest_mb_per_s").get<double>())
                << program;
        }
    }
    EXPECT_EQ(figures.at("memory").at("verdict"), "bounded");
    EXPECT_EQ(figures.at("time").at("verdict"), "linear");

    // XML, self-contained, and both panels hold a point of each program at each size.
    const run_result parsed =
        run(python3() + " -c " +
            shell_quoted("import sys, xml.etree.ElementTree as ET\n"
                         "root = ET.parse(sys.argv[1]).getroot()\n"
                         "ns = '{http://www.w3.org/2000/svg}'\n"
                         "assert root.tag == ns + 'svg'\n"
                         "assert not any(e.tag in (ns + 'script', ns + 'image', ns + 'foreignObject') for e "
                         "in root.iter())\n"
                         "for panel in ('speed', 'memory'):\n"
                         "    g = [e for e in root.iter(ns + 'g') if e.get('id') == panel][0]\n"
                         "    points = sorted((c.get('data-program'), c.get('data-bytes')) for c in "
                         "g.iter(ns + 'circle'))\n"
                         "    print(panel, len(points), len(set(points)), min(float(c.get('data-value')) for "
                         "c in g.iter(ns + 'circle')) > 0)\n"
                         "print(' '.join(t.text for t in root.iter(ns + 'text') if "
                         "t.text.startswith(('memory', 'time'))))\n") +
            " " + shell_quoted(plot.string()));
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.out, "speed 6 6 True\nmemory 6 6 True\n" +
                              figures.at("memory").at("words").get<std::string>().insert(0, "memory ") +
                              " time " + figures.at("time").at("words").get<std::string>() + "\n");
}

}  // namespace
