// The conformance suite and its runner, as a reader's author meets them.
#include "conformance_cases.h"
#include "conformance_json.h"
#include "program_runs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

run_result conformance(const std::string &arguments)
{
    return run(shell_quoted(STATEGRAPH_CONFORMANCE) + " " + arguments);
}

// The names of the cases that a runner's output says failed.
std::set<std::string> failed_cases(const std::string &out)
{
    std::set<std::string> names;
    for (const std::string &line : lines_of(out))
        if (line.starts_with("FAIL "))
            names.insert(line.substr(5, line.find(':') - 5));
    return names;
}

std::set<std::string> cases_that_are(bool valid)
{
    std::set<std::string> names;
    for (const conformance_case &c : conformance_cases())
        if (c.valid == valid)
            names.insert(c.name);
    return names;
}

TEST(Conformance, TheReferenceReaderAndTheExampleReaderPassEveryCase)
{
    const std::string all = std::to_string(conformance_cases().size()) + " passed, 0 failed\n";
    const std::string check = shell_quoted(STATEGRAPH_CHECK);
    std::vector<std::string> runs = {"run -- " + check, "run --path -- " + check, "run --json -- " + check + " --json"};
    if (run("command -v python3").status == 0)
        runs.push_back("run --json -- python3 " + shell_quoted(EXAMPLE_READER));
    for (const std::string &arguments : runs) {
        const run_result result = conformance(arguments);
        EXPECT_EQ(result.status, 0) << arguments << "\n" << result.out << result.err;
        EXPECT_EQ(result.out, all) << arguments;
    }
}

TEST(Conformance, ReadersThatAreWrongFailTheCasesTheyGetWrongAndSayHow)
{
    const run_result accepts_all = conformance("run -- true");
    EXPECT_EQ(accepts_all.status, 1);
    EXPECT_EQ(failed_cases(accepts_all.out), cases_that_are(false));
    EXPECT_NE(accepts_all.out.find("FAIL invalid/title-of-32-letters: expected a refusal (a non-zero exit); got exit 0\n"),
              std::string::npos);

    const run_result refuses_all = conformance("run -- false");
    EXPECT_EQ(refuses_all.status, 1);
    EXPECT_EQ(failed_cases(refuses_all.out), cases_that_are(true));

    struct {
        std::string arguments;
        std::string line;
    } const cases[] = {
        {"run --only 'invalid/empty-file' -- sh -c 'kill -SEGV $$'",
         "FAIL invalid/empty-file: expected a refusal (a non-zero exit); got killed by signal 11 (Segmentation fault)\n"},
        {"run --timeout 0.3 --only 'valid/smallest-document' -- sleep 10",
         "FAIL valid/smallest-document: expected exit 0; got no end within 0.3 s (killed)\n"},
        // State 5 of the smallest document, on the JSON's seventh line, with another sentence.
        {"run --json --only 'valid/smallest-document' -- sh -c " +
             shell_quoted(shell_quoted(STATEGRAPH_CHECK) + " --json | sed '7s/\"texts\":\\[\"A\"\\]/\"texts\":[\"B\"]/'"),
         "FAIL valid/smallest-document: printed JSON that differs first at state 5\n"},
        {"run --json --only 'valid/smallest-document' -- echo '{'",
         "FAIL valid/smallest-document: printed no valid JSON"},
    };
    for (const auto &c : cases) {
        const run_result result = conformance(c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments;
        EXPECT_TRUE(result.out.starts_with(c.line)) << c.arguments << "\n" << result.out;
        EXPECT_TRUE(result.out.ends_with("0 passed, 1 failed\n")) << result.out;
    }
}

TEST(Conformance, WritesEveryCaseAndTheCanonicalJsonOfTheValidOnes)
{
    const std::filesystem::path dir = scratch_dir() / "suite";
    const run_result written = conformance("write " + shell_quoted(dir.string()));
    ASSERT_EQ(written.status, 0) << written.err;
    for (const conformance_case &c : conformance_cases()) {
        EXPECT_EQ(read_file(dir / (c.name + ".txt")), c.document) << c.name;
        EXPECT_EQ(std::filesystem::exists(dir / (c.name + ".json")), c.valid) << c.name;
    }
    EXPECT_EQ(read_file(dir / "valid/link-to-a-later-state.json"),
              canonical_json(read_file(dir / "valid/link-to-a-later-state.txt")));
}

// The document the JSON describes, written back in the format with the given line end.
std::string document_of(const nlohmann::json &parsed, const std::string &line_end)
{
    std::vector<std::string> titles;
    for (const auto &state : parsed["states"])
        titles.push_back(state["title"]);
    std::string out;
    for (const auto &state : parsed["states"]) {
        out += ":st_" + std::to_string(state["state"].get<int>()) + line_end;
        out += "$" + state["title"].get<std::string>() + line_end;
        for (const auto &text : state["texts"])
            out += "|" + document_bytes(text.get<std::string>()) + line_end;
        for (const auto &link : state["links"])
            out += ">" + titles[link.get<std::size_t>()] + ">st_" + std::to_string(link.get<int>()) + line_end;
    }
    return out;
}

TEST(Conformance, TheJsonOfTheProgramsDocumentHoldsItByteForByte)
{
    const std::string document = run(shell_quoted(STATEGRAPH)).out;
    std::string crlf;
    for (char c : document)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // A sentence with bytes that are not UTF-8 and JSON's own escapes, in place of state 0's.
    std::string odd = document;
    const std::size_t text = odd.find("\n|") + 2;
    odd.replace(text, odd.find('\n', text) - text, "A \"q\" \\ \x01 caf\xC3\xA9 \x80\xFF\xE2\x80");
    for (const auto &[original, line_end] : {std::pair{document, std::string("\n")}, std::pair{crlf, std::string("\r\n")},
                                            std::pair{odd, std::string("\n")}}) {
        const std::string file = (scratch_dir() / "round-trip.txt").string();
        std::ofstream(file, std::ios::binary) << original;
        const run_result json = run(shell_quoted(STATEGRAPH_CHECK) + " --json " + shell_quoted(file));
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(lines_of(json.out).size(), std::size_t{DOCUMENT_STATES} + 2) << "not one state a line";
        EXPECT_TRUE(document_of(parse_document_json(json.out), line_end) == original);
    }
}

}  // namespace
