// Stands in for the chain: the readers under test pull the bytes that a test scripts.
#include "scripted_stream.h"

#include <gtest/gtest.h>

namespace {
std::string stream;
std::size_t pulled = 0;
}  // namespace

void script_stream(std::string bytes)
{
    stream = std::move(bytes);
    pulled = 0;
}

std::size_t bytes_pulled()
{
    return pulled;
}

unsigned char chain_next_char()
{
    if (pulled >= stream.size()) {
        ADD_FAILURE() << "a reader pulled past the end of its scripted stream";
        return '.';
    }
    return static_cast<unsigned char>(stream[pulled++]);
}
