#include "commands/writer_runs.h"

#include "command_line.h"
#include "judge/reader_verdict.h"
#include "suite/conformance_cases.h"

writer_expectation expectation_of_case(std::size_t index, const writer_case &c, bool same_bytes)
{
    if (!c.possible)
        return {false, c.rule, c.about, "", ""};
    return expectation_of_document(writer_case_document(index), same_bytes);
}

writer_expectation expectation_of_document(const std::string &document, bool same_bytes)
{
    writer_expectation expected;
    expected.canonical = canonical_json(document);
    // A valid document holds a CR only in a CR LF line end.
    std::string in_lf = document;
    std::erase(in_lf, '\r');
    expected.document_size = in_lf.size();
    if (same_bytes)
        expected.document = std::move(in_lf);
    return expected;
}

std::size_t writer_output_limit(const writer_expectation &expected)
{
    return 2 * expected.document_size + (std::size_t{1} << 20);
}

run_stop run_writer_on(const reader_setup &writer, case_files &files, std::size_t slot, const std::string &name,
                       const std::string &input, const writer_expectation &expected, reader_outcome &outcome,
                       writer_verdict &verdict, double time_left)
{
    judged_run judged;
    // A document is kept where it is judged.
    judged.command.keep_output = expected.possible;
    judged.command.output_limit = writer_output_limit(expected);
    if (run_stop stopped = run_on_case(writer, files, slot, name, input, judged, outcome, time_left);
        stopped.status != 0)
        return stopped;
    verdict = writer_verdict_of(expected, outcome);
    return {};
}

run_stop check_the_smallest_writer(const reader_setup &writer, case_files &files)
{
    const std::vector<writer_case> cases = writer_case_list();
    // The first case is the smallest valid document's.
    const writer_expectation expected = expectation_of_case(0, cases[0], false);
    reader_outcome outcome;
    writer_verdict verdict;
    if (run_stop stopped =
            run_writer_on(writer, files, 0, cases[0].name, writer_case_input(0), expected, outcome, verdict);
        stopped.status != 0)
        return stopped;
    files.remove(0);
    if (verdict.kind == writer_disagreement::none)
        return {};
    return {EXIT_REFUSED, "the writer does not write the smallest valid document from its JSON (" + verdict.why +
                              "), so its refusals would prove nothing; nothing was run; does it need an option "
                              "of its own after --?"};
}
