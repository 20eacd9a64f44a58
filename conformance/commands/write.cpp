#include "commands/write.h"

#include "commands/command.h"

#include "command_line.h"
#include "commands/shared.h"
#include "os/suite_files.h"
#include "suite/conformance_cases.h"
#include "suite/writer_cases.h"

#include <cstdio>

namespace {

// The writers' folders: DIR/writer, and in it valid and impossible.
struct writer_folders {
    output_folder writer;
    output_folder cases[2];  // impossible, valid
};

// Opens (or makes) them; "" or what is wrong, named from DIR.
std::string open_writer_folders(const output_folder &top, writer_folders &folders)
{
    if (std::string problem = open_case_folder(top, "writer", folders.writer); !problem.empty())
        return problem;
    for (int possible : {1, 0})
        if (std::string problem =
                open_case_folder(folders.writer, possible ? "valid" : "impossible", folders.cases[possible]);
            !problem.empty())
            return "writer/" + problem;
    return "";
}

// The writers' cases under DIR/writer: valid/NAME.json, the input, with NAME.txt, the document it
// stands for; impossible/NAME.json; and expected-rules.tsv, the rule each impossible input breaks.
std::string write_writer_cases(const writer_folders &folders, std::size_t &written)
{
    std::string problem;
    std::string expected_rules = "case\trule\n";
    const std::vector<writer_case> cases = writer_case_list();
    for (std::size_t index = 0; index < cases.size() && problem.empty(); ++index) {
        const writer_case &c = cases[index];
        const output_folder &folder = folders.cases[c.possible ? 1 : 0];
        const std::string name = c.name.substr(c.name.find('/') + 1);
        problem = replace_file_in(folder, name + ".json", writer_case_input(index));
        if (problem.empty() && c.possible)
            problem = replace_file_in(folder, name + ".txt", writer_case_document(index));
        if (!c.possible)
            expected_rules += c.name + "\t" + c.rule + "\n";
        written += problem.empty() ? 1 : 0;
    }
    if (problem.empty())
        problem = replace_file_in(folders.writer, "expected-rules.tsv", expected_rules);
    return problem;
}

}  // namespace

int write_suite(const std::string &dir)
{
    // DIR itself is the user's to name, a link to a folder included; the case folders are ours.
    output_folder top;
    std::string problem = open_user_folder(dir, top);
    if (!problem.empty())
        return fail(EXIT_TROUBLE, problem);
    output_folder folders[2];  // invalid, valid
    for (int valid : {1, 0})
        if (problem.empty())
            problem = open_case_folder(top, valid ? "valid" : "invalid", folders[valid]);
    // Every folder is found fit before any file is written.
    writer_folders writers;
    if (problem.empty())
        problem = open_writer_folders(top, writers);
    std::size_t written = 0;
    // Each invalid case's line and rule, for a harness of the user's own that checks lines too.
    std::string expected_lines = "case\tline\trule\n";
    const std::vector<conformance_case> cases = conformance_case_list();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        if (!problem.empty())
            break;
        const conformance_case &c = cases[index];
        const std::string document = conformance_document(index);
        const output_folder &folder = folders[c.valid ? 1 : 0];
        const std::string name = c.name.substr(c.name.find('/') + 1);
        problem = replace_file_in(folder, name + ".txt", document);
        if (problem.empty() && c.valid)
            problem = replace_file_in(folder, name + ".json", canonical_json(document));
        if (!c.valid) {
            const reference_refusal refusal = refusal_of(document);
            expected_lines += c.name + "\t" + std::to_string(refusal.line) + "\t" + refusal.rule + "\n";
        }
        written += problem.empty() ? 1 : 0;
    }
    if (problem.empty())
        problem = replace_file_in(top, "expected-lines.tsv", expected_lines);
    if (problem.empty())
        problem = write_writer_cases(writers, written);
    if (!problem.empty())
        return fail(EXIT_TROUBLE, dir + "/: " + problem);
    std::printf("%zu cases written to %s\n", written, dir.c_str());
    return print_on_stdout("", PROGRAM, stderr);
}


namespace {

int write_command(int argc, char **argv, const char *usage)
{
    if (argc != 2)
        return usage_error(stderr, PROGRAM, "write takes one folder", usage);
    return write_suite(argv[1]);
}

}  // namespace

const conformance_command WRITE_COMMAND = {
    "write",
    "stategraph-conformance write DIR\n",
    "write DIR writes DIR/valid/NAME.txt with NAME.json, the canonical JSON, DIR/invalid/NAME.txt,\n"
    "and DIR/expected-lines.tsv: for each invalid case the line that its first report must name and\n"
    "the rule broken there, tab-separated under the heading \"case line rule\"; and the writers'\n"
    "cases: DIR/writer/valid/NAME.json, the input, with NAME.txt, the document it stands for,\n"
    "DIR/writer/impossible/NAME.json, and DIR/writer/expected-rules.tsv, the rule each breaks.\n",
    "",
    write_command,
};
