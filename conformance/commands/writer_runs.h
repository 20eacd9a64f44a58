// How `run --writer` and `fuzz --writer` run a writer: its input in the run's folder (on standard
// input, or its path as the last word), its document kept where it is judged, and the judgement.
#pragma once

#include "commands/shared.h"
#include "judge/writer_verdict.h"
#include "suite/writer_cases.h"

// What case `index` of writer_case_list() expects; with `same_bytes`, the case's own bytes.
writer_expectation expectation_of_case(std::size_t index, const writer_case &c, bool same_bytes);

// The expectation of a possible input whose document is `document`. The JSON says nothing of line
// ends, so the same bytes are the document's with LF line ends, as it would be written here.
writer_expectation expectation_of_document(const std::string &document, bool same_bytes);

// How much a writer may print for `expected`: room for every line ended by CR LF, and then some.
std::size_t writer_output_limit(const writer_expectation &expected);

// Places `input` as the case `name` in the slot's file and runs the writer on it, judged against
// `expected` into `verdict`; `time_left` as run_on_case takes it. Returns why the run cannot go on.
run_stop run_writer_on(const reader_setup &writer, case_files &files, std::size_t slot, const std::string &name,
                       const std::string &input, const writer_expectation &expected, reader_outcome &outcome,
                       writer_verdict &verdict, double time_left = -1);

// The writer's run on the smallest valid document's JSON, which it must write (in bytes of its
// choice: the case itself judges them) before its refusals can mean anything; returns why the run
// stops there, if it does.
run_stop check_the_smallest_writer(const reader_setup &writer, case_files &files);
