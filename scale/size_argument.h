// Reading a size as people write one: "200M", "4G", "1.5G", "589375". K, M, G and T are powers of
// 1024 (a "B" or "iB" may follow, in either case); a fraction of up to three digits is taken down
// to a whole byte.
#pragma once

#include <cstdint>
#include <string>

inline constexpr std::uint64_t LARGEST_SIZE = std::uint64_t{1} << 50;  // 1 PiB: past it, a slip

// The size `text` names, or false when it names none or one past LARGEST_SIZE.
bool parse_size(const std::string &text, std::uint64_t &size);
