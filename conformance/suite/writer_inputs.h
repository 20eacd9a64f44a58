// What a writer of the format is given: the canonical JSON of a valid document, the same value
// laid out otherwise, or a near miss of it that no document can hold (a breach), each made by
// editing the canonical JSON as text, a state a line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A way to make JSON that no document's canonical JSON equals: the rule it breaks, in the words
// of the reference's rules where a document would break one ("title", "sentence", "link",
// "record", "order", "end") and else "shape" (a wrong type, a member missing or unknown),
// "escape" (a string naming a code point that no byte of a document is written as) or "json"
// (not JSON at all).
struct json_breach_form {
    const char *name;  // a case's name, such as "title-of-32-letters"
    const char *rule;
    const char *about;  // what the input holds, as a message says it
};
const std::vector<json_breach_form> &json_breach_forms();

// `canonical`, the canonical JSON of a valid document, with breach `form` made at state `state`
// (0 to 2047; a form that touches the whole text ignores it).
std::string breached_json(const std::string &canonical, std::size_t form, int state);

// Ways to lay out the same JSON value otherwise, which a writer must take as the canonical JSON.
inline constexpr unsigned JSON_LAYOUTS = 3;
// `canonical` laid out in way `layout` (0 is as it is; 1 members in the reverse order with white
// space between every token; 2 the letters of titles, the first of each sentence, its characters
// past ASCII and two members' names written as \u escapes, with CR LF between the states).
std::string relaid_json(const std::string &canonical, unsigned layout);
