// What the suite's Windows files share: text between the suite, which keeps names and words in UTF-8
// as it has them on POSIX, and the Windows API, which takes them in UTF-16; errors in words; and
// writing a whole file. Windows only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// UTF-16 from UTF-8, and back; a sequence that is not valid becomes U+FFFD.
std::wstring wide_of(const std::string &utf8);
std::string utf8_of(const std::wstring &wide);

// The process's arguments as the user typed them, in UTF-8: the C library's argv holds them in the
// ANSI code page, which loses every character outside it.
std::vector<std::string> utf8_arguments();

// What the last failing Windows call said, in words, such as "The system cannot find the file
// specified." (GetLastError and FormatMessage).
std::string last_error_text();

// Writes all of `bytes` to the file `handle` (a HANDLE) in blocks; false when a write fails.
bool write_whole(void *handle, std::string_view bytes);
