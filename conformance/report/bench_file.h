// A bench file (`bench --json`) read back: the runs' figures it holds, to set them on the report's
// page with the plot that bench itself draws.
#pragma once

#include "report/bench_report.h"

#include <string>
#include <vector>

struct kept_bench {
    std::vector<std::string> reader;
    std::string suite_version;
    std::string platform;
    std::string date;
    std::vector<bench_size> sizes;  // in increasing order
};

// Reads a bench file's text into `bench`; "" or why it is not the file of a bench that ended.
std::string read_bench(const std::string &text, kept_bench &bench);
