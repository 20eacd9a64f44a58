// Text of any bytes as HTML shows it: whatever a results file holds (a reader's message, a case's
// name, the reader's words), the page stays valid UTF-8 and no byte of it becomes markup.
#pragma once

#include <string>
#include <string_view>

// `bytes` as HTML text, fit for an element or a quoted attribute: the five characters that can end
// text or an attribute as their references; valid UTF-8 as it is, but for the controls HTML refuses
// (C0 but tab and line feed, DEL, C1) and its noncharacters, which are shown as "\xNN" or "\uNNNN";
// and each byte that is no part of valid UTF-8 (a stray continuation, an overlong form, a
// surrogate, past U+10FFFF) shown as "\xNN".
std::string html_escaped(std::string_view bytes);

// A line of a case's document as plain ASCII that shows every byte: printable ASCII as it is, a
// backslash doubled, tab and CR as "\t" and "\r", any other byte as "\xNN"; for the excerpt beside
// a case, where a byte that a browser would draw as nothing (a CR, a BOM) may be the point.
std::string visible_bytes(std::string_view bytes);
