// The order-N model of a text: its distinct sequences and what follows each, counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint32_t NO_NODE = UINT32_MAX;

// The model in first-seen numbering: node k is the k-th distinct sequence the text shows.
//
// Every node keeps its first continuation in place; only a node's second and later continuations
// go to the shared `more` lists. Most nodes have a single continuation, so this keeps the model to
// a few words a node rather than a container a node.
struct text_model {
    std::vector<std::uint8_t> labels;           // the sequence's first byte
    std::vector<std::uint32_t> first_position;  // where the text first shows the node's sequence
    struct continuation {
        std::uint32_t to, times;
    };
    std::vector<continuation> first;        // the first continuation the text shows, and its count
    std::vector<std::uint32_t> more_start;  // node k's further continuations: more_[start[k], start[k+1])
    std::vector<std::uint32_t> more_to;     // in order of first appearance
    std::vector<std::uint32_t> more_times;

    std::uint32_t node_count() const { return static_cast<std::uint32_t>(first_position.size()); }
    std::uint32_t distinct_continuations(std::uint32_t node) const
    {
        return 1 + more_start[node + 1] - more_start[node];
    }
    // How many times the text shows the node's sequence.
    std::uint64_t occurrences(std::uint32_t node) const
    {
        std::uint64_t times = first[node].times;
        for (std::uint32_t i = more_start[node]; i < more_start[node + 1]; ++i)
            times += more_times[i];
        return times;
    }
    // The entries of the node's list in the table.
    std::uint64_t list_entries(std::uint32_t node) const
    {
        return distinct_continuations(node) == 1 ? 1 : occurrences(node);
    }
};

// How many of the text's positions the model puts in one group, on average, to count them in the
// cache (see the .cpp). Any number gives the same model; tests make many groups of a small text.
inline constexpr std::uint32_t POSITIONS_PER_GROUP = 1u << 17;

// The model of the ring text text[0, length), whose sequence at p is text[p, p + order): `text`
// holds the ring text followed by its first order - 1 bytes and 8 bytes of padding. The successor
// of the last position is the first.
text_model model_text(const std::string &text, std::uint32_t length, int order,
                      std::uint32_t positions_per_group = POSITIONS_PER_GROUP);
