// A scripted byte stream in place of the chain walk, for the readers' tests.
#pragma once

#include <cstddef>
#include <string>

void script_stream(std::string bytes);
std::size_t bytes_pulled();
