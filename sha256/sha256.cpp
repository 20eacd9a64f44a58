#include "sha256.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
#else
#include <openssl/crypto.h>
#include <openssl/evp.h>
#endif

namespace {

constexpr std::size_t DIGEST_SIZE = 32;

std::string hex_of(const unsigned char (&digest)[DIGEST_SIZE])
{
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : digest) {
        out.push_back(HEX[byte >> 4]);
        out.push_back(HEX[byte & 15]);
    }
    return out;
}

// A hash that cannot be computed is a broken installation, not an input to report.
void require(bool done)
{
    if (!done)
        std::abort();
}

}  // namespace

#ifdef _WIN32

namespace {

// The provider is opened once for the process: opening it is the slow part of making a hash.
BCRYPT_ALG_HANDLE sha256_provider()
{
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        require(BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)));
        return opened;
    }();
    return provider;
}

}  // namespace

sha256::sha256() : context(nullptr)
{
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(sha256_provider(), &hash, nullptr, 0, nullptr, 0, 0)))
        throw std::bad_alloc();
    context = hash;
}

sha256::~sha256()
{
    if (context != nullptr)
        BCryptDestroyHash(context);
}

void sha256::add(const void *bytes, std::size_t size)
{
    // CNG takes at most a ULONG of bytes at a time.
    const auto *at = static_cast<const unsigned char *>(bytes);
    while (size > 0) {
        const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
        require(BCRYPT_SUCCESS(BCryptHashData(context, const_cast<PUCHAR>(at), piece, 0)));
        at += piece;
        size -= piece;
    }
}

std::string sha256::hex_digest()
{
    unsigned char digest[DIGEST_SIZE];
    require(BCRYPT_SUCCESS(BCryptFinishHash(context, digest, DIGEST_SIZE, 0)));
    return hex_of(digest);
}

#else

namespace {

// SHA-256 is built into libcrypto and needs nothing from the machine's OpenSSL configuration, which
// may load provider modules: into a static program such a module brings the shared libcrypto and C
// library of the machine beside those linked in. So no configuration file is read at all.
bool without_configuration()
{
    static const bool initialised = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
    return initialised;
}

}  // namespace

sha256::sha256() : context(without_configuration() ? EVP_MD_CTX_new() : nullptr)
{
    if (context == nullptr)
        throw std::bad_alloc();
    require(EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(context), EVP_sha256(), nullptr) == 1);
}

sha256::~sha256()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(context));
}

void sha256::add(const void *bytes, std::size_t size)
{
    require(EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(context), bytes, size) == 1);
}

std::string sha256::hex_digest()
{
    unsigned char digest[DIGEST_SIZE];
    unsigned int size = 0;
    require(EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(context), digest, &size) == 1 && size == DIGEST_SIZE);
    return hex_of(digest);
}

#endif

std::string sha256_hex(std::string_view bytes)
{
    sha256 hash;
    hash.add(bytes);
    return hash.hex_digest();
}
