// SHA-256 (FIPS 180-4), for naming data by its content and for telling documents apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class sha256 {
  public:
    sha256();
    void add(const void *bytes, std::size_t size);
    void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
    // The digest in lower-case hex, as sha256sum prints it. Ends the computation.
    std::string hex_digest();

  private:
    void compress(const std::uint8_t *block);

    std::uint32_t state[8];
    std::uint8_t pending[64];
    std::size_t pending_size = 0;
    std::uint64_t total_size = 0;
};

// The SHA-256 of some bytes, in hex.
std::string sha256_hex(std::string_view bytes);
