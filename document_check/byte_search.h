// Searches of a line's bytes, sixteen at a time in the processor's vector registers where it has
// them (GCC's vector extension: SSE2 on x86-64, NEON on arm64, plain words elsewhere): for the
// checks that a valid line passes without a find, and the runs of bytes that JSON takes as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace byte_search_detail {
using byte_vector = unsigned char __attribute__((vector_size(16)));

inline bool vector_holds(const char *sixteen, const byte_vector (&wanted)[4])
{
    byte_vector bytes;
    std::memcpy(&bytes, sixteen, sizeof bytes);
    const auto hits = (bytes == wanted[0]) | (bytes == wanted[1]) | (bytes == wanted[2]) | (bytes == wanted[3]);
    std::uint64_t halves[2];
    std::memcpy(halves, &hits, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}
}  // namespace byte_search_detail

// Whether the `size` bytes at `bytes` hold a, b, c or d.
inline bool holds_any_of(const char *bytes, std::size_t size, char a, char b, char c, char d)
{
    using byte_search_detail::byte_vector;
    if (size < 16) {
        for (std::size_t i = 0; i < size; ++i)
            if (bytes[i] == a || bytes[i] == b || bytes[i] == c || bytes[i] == d)
                return true;
        return false;
    }
    const char wanted_bytes[4] = {a, b, c, d};
    byte_vector wanted[4];
    for (int k = 0; k < 4; ++k)
        wanted[k] = byte_vector{} + static_cast<unsigned char>(wanted_bytes[k]);
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16)
        if (byte_search_detail::vector_holds(bytes + i, wanted))
            return true;
    // The last sixteen, which may overlap those searched.
    return i < size && byte_search_detail::vector_holds(bytes + size - 16, wanted);
}

// How many of the `size` bytes at `bytes`, from the first, a JSON string holds as they are: ASCII
// from 0x20 on, but for '"' and '\\'.
inline std::size_t json_plain_prefix(const char *bytes, std::size_t size)
{
    using byte_search_detail::byte_vector;
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        byte_vector chunk;
        std::memcpy(&chunk, bytes + i, sizeof chunk);
        const auto special = (chunk < 0x20) | (chunk >= 0x80) | (chunk == '"') | (chunk == '\\');
        std::uint64_t halves[2];
        std::memcpy(halves, &special, sizeof halves);
        if ((halves[0] | halves[1]) != 0)
            break;
    }
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            return i;
    }
    return size;
}

#ifdef __SSE2__
// A text line's LF and its first CR or end mark ('.', '!', '?'), or the LF where none comes before
// it, from its first byte; {nullptr, nullptr} where no LF comes before `end`. Sixteen bytes at a
// time in SSE2, which x86-64 always has (elsewhere memchr and holds_any_of do it in two passes).
struct text_line_scan {
    const char *lf;
    const char *first_mark;
};
inline text_line_scan scan_text_line(const char *begin, const char *end)
{
    const char *first_mark = nullptr;
    const char *at = begin;
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), dot = _mm_set1_epi8('.'),
                  bang = _mm_set1_epi8('!'), ask = _mm_set1_epi8('?');
    for (; end - at >= 16; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const auto lf_bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
        const auto mark_bits = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, dot)),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, bang), _mm_cmpeq_epi8(bytes, ask)))));
        if (first_mark == nullptr && mark_bits != 0)
            first_mark = at + __builtin_ctz(mark_bits);
        if (lf_bits != 0) {
            const char *line_end = at + __builtin_ctz(lf_bits);
            return {line_end, first_mark != nullptr && first_mark < line_end ? first_mark : line_end};
        }
    }
    for (; at < end; ++at) {
        if (*at == '\n')
            return {at, first_mark != nullptr ? first_mark : at};
        if (first_mark == nullptr && (*at == '\r' || *at == '.' || *at == '!' || *at == '?'))
            first_mark = at;
    }
    return {nullptr, nullptr};
}
#endif
