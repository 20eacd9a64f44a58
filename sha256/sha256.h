// SHA-256 (FIPS 180-4), for naming data by its content and for telling documents apart. The work is
// the platform's well-kept implementation: OpenSSL's libcrypto, or on Windows the system's CNG
// (bcrypt), so the Windows programs need no library beside the system's own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class sha256 {
  public:
    sha256();
    ~sha256();
    sha256(const sha256 &) = delete;
    sha256 &operator=(const sha256 &) = delete;

    void add(const void *bytes, std::size_t size);
    void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
    // The digest in lower-case hex, as sha256sum prints it. Ends the computation.
    std::string hex_digest();

  private:
    void *context;  // the library's: an EVP_MD_CTX, or a BCRYPT_HASH_HANDLE
};

// The SHA-256 of some bytes, in hex.
std::string sha256_hex(std::string_view bytes);
