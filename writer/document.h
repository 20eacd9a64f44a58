// The state-graph document: 2048 numbered states, each a record of lines
//
//   :st_K        label line, the state's number
//   $TITLE       title line, 1 to 31 letters
//   |SENTENCE    one or more text lines
//   >TITLE>st_T  one or more link lines, each naming a target state by title and number
#pragma once

#include <cstdio>

inline constexpr int STATE_COUNT = 2048;  // states in the document; also the link-target divisor

// Fixes every state's title, then writes the whole document to out.
void write_document(std::FILE *out);
