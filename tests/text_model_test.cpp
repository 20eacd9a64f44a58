/*
 * Checks model_text against a slow, simple count of the same thing. plain_model_of numbers the
 * sequences of `order` bytes around a ring of text by first appearance, then counts which sequence
 * follows which. The test runs both on the same texts, chosen to vary sequence length and group
 * size, and compares them node by node. Node numbers and the order of continuations are compared
 * too, so both sides must number and list by first appearance.
 */
#include "text_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// The model as its definition reads, with a map: the yardstick for the grouped counting.
struct plain_model {
    std::vector<std::uint32_t> first_position;
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> continuations;  // (to, times)
};

plain_model plain_model_of(const std::string &ring, int order)
{
    const auto length = static_cast<std::uint32_t>(ring.size());
    // The ring's start is repeated so that sequences near its end wrap: "abc" with order 3 becomes
    // "abcab", and position 2 reads "cab".
    const std::string text = ring + ring.substr(0, static_cast<std::size_t>(order) - 1);
    plain_model model;
    std::map<std::string, std::uint32_t> number;
    std::vector<std::uint32_t> node_at(length);
    for (std::uint32_t p = 0; p < length; ++p) {
        // number.size() is read before the insertion, so a new sequence gets the next free number,
        // from 0, and a known one keeps its own.
        const auto [at, fresh] = number.try_emplace(text.substr(p, static_cast<std::size_t>(order)),
                                                    static_cast<std::uint32_t>(number.size()));
        if (fresh)
            model.first_position.push_back(p);
        node_at[p] = at->second;
    }
    model.continuations.resize(number.size());
    for (std::uint32_t p = 0; p < length; ++p) {
        auto &list = model.continuations[node_at[p]];
        const std::uint32_t to = node_at[(p + 1) % length];
        auto known = list.begin();
        // A linear search keeps the list in order of first appearance, which the test compares; a
        // map keyed by node would lose it.
        while (known != list.end() && known->first != to)
            ++known;
        if (known == list.end())
            list.emplace_back(to, 1);
        else
            ++known->second;
    }
    return model;
}

// Bytes from a small alphabet, so that sequences repeat and most have several continuations.
std::string scrambled_text(std::size_t size, const std::string &alphabet)
{
    std::string text;
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps at 2^32, and the fixed start gives the same text on every run.
        // The high half is used because the low bits repeat after short periods.
        state = state * 1103515245u + 12345u;
        text += alphabet[(state >> 16) % alphabet.size()];
    }
    return text;
}

}  // namespace

TEST(ModelText, CountsInGroupsWhatAPlainCountGives)
{
    const std::string english =
        "The bell rang twice;\nthe keeper of the light went down to the harbour wall. ";
    std::string repeated;
    while (repeated.size() < 20000)
        repeated += english;
    const struct {
        const char *name;
        std::string text;
        int order;
        std::uint32_t positions_per_group;
    } cases[] = {
        {"one group", scrambled_text(3000, "ab \n"), 3, POSITIONS_PER_GROUP},
        {"many groups", scrambled_text(60000, "ab \n"), 8, 64},
        {"a group per few positions", scrambled_text(60000, "abc"), 4, 1},
        {"one byte of context", scrambled_text(5000, "xyz"), 1, 16},
        {"longer sequences than a key holds", scrambled_text(40000, "ab"), 12, 64},
        {"repeated prose", repeated, 8, 256},
        {"one sequence everywhere", std::string(5000, 'a'), 8, 32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const plain_model expected = plain_model_of(c.text, c.order);
        const auto length = static_cast<std::uint32_t>(c.text.size());
        // The text handed over is the wrapped ring plus eight zero bytes, while `length` counts
        // the ring alone.
        std::string prepared = c.text + c.text.substr(0, static_cast<std::size_t>(c.order) - 1);
        prepared.append(8, '\0');
        const text_model model = model_text(prepared, length, c.order, c.positions_per_group);

        ASSERT_EQ(model.first_position, expected.first_position);
        ASSERT_EQ(model.labels.size(), expected.first_position.size());
        for (std::uint32_t node = 0; node < model.node_count(); ++node) {
            ASSERT_EQ(model.labels[node], static_cast<std::uint8_t>(c.text[model.first_position[node]]));
            std::vector<std::pair<std::uint32_t, std::uint32_t>> continuations{
                {model.first[node].to, model.first[node].times}};
            // The first continuation is stored apart; the others lie from more_start[node] up to
            // more_start[node + 1], an empty range when there is just one.
            for (std::uint32_t i = model.more_start[node]; i < model.more_start[node + 1]; ++i)
                continuations.emplace_back(model.more_to[i], model.more_times[i]);
            ASSERT_EQ(continuations, expected.continuations[node]) << "node " << node;
        }
    }
}
