// `stategraph-conformance bench` on readers whose memory and time are known: it must tell a
// streaming reader from one that holds its input, and a linear one from one that slows down.
#include "program_runs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <regex>
#include <string>

namespace {

run_result bench(const std::string &options, const std::string &reader)
{
    return run(shell_quoted(STATEGRAPH_CONFORMANCE) + " bench " + options + " -- " + reader);
}

TEST(ConformanceBench, TellsBoundedFromGrowingMemoryAndLinearFromFallingTime)
{
    // A reader that sleeps `start` seconds, then for its input's size n in MB, (n / speed) ^ power.
    const auto sleeper = [](const char *start, const char *speed, int power) {
        return "sh -c " +
               shell_quoted("sleep " + std::string(start) + "; n=$(wc -c); sleep $(awk -v n=\"$n\" " +
                            "'BEGIN { print (n / " + speed + ") ^ " + std::to_string(power) + " }')");
    };
    struct {
        const char *reader_is;
        std::string options;
        std::string reader;
        const char *memory;  // the verdict's first words
        const char *time;
    } const cases[] = {
        // (The default sizes: the time added from 16M on is well past a loaded machine's spread.)
        {"the checker, which streams", "--runs 3 --sizes 1M,16M,256M", shell_quoted(STATEGRAPH_CHECK),
         "bounded",
#ifdef __SANITIZE_ADDRESS__
         // (Under AddressSanitizer the checker's time is the sanitizer's, whose quarantine of freed
         // memory slows the larger sizes: no verdict of the product's.)
         nullptr},
#else
         "linear"},
#endif
        {"a reader that holds its whole input", "--runs 1 --sizes 256K,4M,40M",
         python3() + " -c 'import sys; sys.stdin.buffer.read()'", "grows", nullptr},
        // Its square at the middle size (0.4 s) is longer than a slow start of its three programs;
        // 6.4 s at the largest. Its fixed start of 0.3 s fooled a verdict of the sizes' own speeds.
        {"a reader that starts slowly, then takes time growing with the square of its input",
         "--runs 1 --sizes 256K,1M,4M", sleeper("0.3", "1660000", 2), "cannot tell", "falls"},
        {"a reader that starts slowly, then reads at 20 MB/s", "--runs 1 --sizes 256K,4M,64M",
         sleeper("0.3", "20000000", 1), nullptr, "linear"},
        // Sizes too close to tell a reader that holds its input from one that streams, or too few
        // to tell a start from a fall.
        {"a reader measured at two close sizes", "--runs 1 --sizes 256K,8M",
         python3() + " -c 'import sys; sys.stdin.buffer.read()'", "cannot tell", "cannot tell"},
    };
    for (const auto &c : cases) {
        const run_result result = bench(c.options, c.reader);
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
    for (const char *usage :
         {"--sizes 1M -- true", "--sizes 1M,frog -- true", "--sizes 1M,100 -- true", "--runs 0 -- true",
          "--sizes 1M,2M", "--sizes 1M,1M -- true", "--sizes 2M,1M,4M -- true"}) {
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
    EXPECT_EQ(figures.at("complete"), true);
    // Two sizes this close tell neither.
    EXPECT_EQ(figures.at("memory").at("verdict"), "cannot tell");
    EXPECT_EQ(figures.at("time").at("verdict"), "cannot tell");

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
    // Who, what and when in its title; speeds on a log scale, with the spread of the runs and the
    // reader's time as a ratio to the reference's beside its points.
    const std::string svg = read_file(plot);
    EXPECT_NE(svg.find("<title>" + std::string(STATEGRAPH_CHECK) + " (stategraph-conformance "),
              std::string::npos);
    EXPECT_NE(svg.find("log scale)</text>"), std::string::npos);
    EXPECT_NE(svg.find("<line class=\"spread\""), std::string::npos);
    EXPECT_TRUE(std::regex_search(svg, std::regex(">[0-9]+\\.[0-9]{2}x</text>")));
}

TEST(ConformanceBench, ABenchThatStopsLeavesNoFiguresOfAnEarlierOneAndNoDocument)
{
    const std::filesystem::path dir = scratch_dir() / "stopped benches";
    const std::filesystem::path temporary = dir / "tmp";
    std::filesystem::create_directories(temporary);
    const std::string json = shell_quoted((dir / "bench.json").string());
    const std::string plot = shell_quoted((dir / "bench.svg").string());
    const std::string in_temporary = "env TMPDIR=" + shell_quoted(temporary.string()) + " ";
    const std::string marker = (dir / "a reader ran").string();
    const std::string marking_reader = "sh -c " + shell_quoted(": >" + shell_quoted(marker) + "; exec cat");
    ASSERT_EQ(run(in_temporary + shell_quoted(STATEGRAPH_CONFORMANCE) +
                  " bench --runs 1 --sizes 256K,1M --json " + json + " --plot " + plot + " -- cat")
                  .status,
              0);
    const struct {
        const char *how;
        std::string command;
        int status;
        std::string stopped;  // the start of the JSON's "stopped"
        bool a_reader_ran;
    } stops[] = {
        {"a size that the disk cannot hold",
         "bench --sizes 1M,1P --json " + json + " --plot " + plot + " -- " + marking_reader, 2,
         "the bench stopped before its end: the document of 1 PiB does not fit", false},
        {"a reader that refuses",
         "bench --runs 1 --sizes 256K,1M --json " + json + " --plot " + plot + " -- sh -c " +
             shell_quoted(": >" + shell_quoted(marker) + "; exit 3"),
         1, "the bench stopped before its end: the reader refuses it (exit 3)", true},
        // SIGINT while the runner writes a document of gigabytes: the writing stops at once.
        {"an interruption while a large document is written",
         "bench --runs 1 --sizes 256K,4G --json " + json + " --plot " + plot + " -- " + marking_reader +
             " & runner=$!; tries=0; until [ \"$(find " + shell_quoted(temporary.string()) +
             " -name 'bench-4294967296.txt' -size +1M | wc -l)\" -ge 1 ] || [ $tries -ge 600 ]; do sleep "
             "0.05; "
             "tries=$((tries + 1)); done; kill -INT $runner; wait $runner",
         130, "the bench stopped before its end: interrupted", true},
    };
    for (const auto &stop : stops) {
        std::filesystem::remove(marker);
        const run_result result = run(in_temporary + "env --default-signal=INT " +
                                      shell_quoted(STATEGRAPH_CONFORMANCE) + " " + stop.command);
        if (result.err.find("does not fit in the temporary folder") != std::string::npos &&
            stop.status != 2) {
            std::cout << stop.how << ": not tried, the disk here is too small\n";
            continue;
        }
        EXPECT_EQ(result.status, stop.status) << stop.how << "\n" << result.err;
        const nlohmann::json figures = nlohmann::json::parse(read_file(dir / "bench.json"));
        EXPECT_EQ(figures.at("complete"), false) << stop.how;
        EXPECT_TRUE(figures.at("stopped").get<std::string>().starts_with(stop.stopped))
            << stop.how << "\n"
            << figures.at("stopped");
        EXPECT_EQ(figures.at("sizes").size(), 0u) << stop.how;
        EXPECT_NE(read_file(dir / "bench.svg").find("the bench stopped before its end"), std::string::npos)
            << stop.how;
        EXPECT_EQ(std::filesystem::exists(marker), stop.a_reader_ran) << stop.how;
        EXPECT_TRUE(std::filesystem::is_empty(temporary)) << stop.how;
    }
}

}  // namespace
