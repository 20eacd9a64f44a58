#include "chain_builder.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

struct continuation {
    std::uint32_t node;   // the successor, by first-seen number
    std::uint32_t times;  // how often the text shows it
};

// The model in first-seen numbering: node k is the k-th distinct sequence the text shows.
struct text_model {
    std::vector<std::uint8_t> labels;
    std::vector<std::vector<continuation>> continuations;  // in order of first appearance
};

text_model model_text(std::string_view text, int order)
{
    const std::size_t length = text.size();
    std::string ring(text);
    ring.append(text.substr(0, static_cast<std::size_t>(order) - 1));

    std::unordered_map<std::string_view, std::uint32_t> number_of;
    number_of.reserve(length);
    std::vector<std::uint32_t> node_at(length);
    text_model model;
    for (std::size_t p = 0; p < length; ++p) {
        std::string_view sequence(ring.data() + p, static_cast<std::size_t>(order));
        auto [it, added] = number_of.try_emplace(sequence, static_cast<std::uint32_t>(model.labels.size()));
        if (added)
            model.labels.push_back(static_cast<std::uint8_t>(sequence[0]));
        node_at[p] = it->second;
    }

    model.continuations.resize(model.labels.size());
    for (std::size_t p = 0; p < length; ++p) {
        std::uint32_t successor = node_at[p + 1 == length ? 0 : p + 1];
        auto &seen = model.continuations[node_at[p]];
        auto known = std::find_if(seen.begin(), seen.end(),
                                  [&](const continuation &c) { return c.node == successor; });
        if (known == seen.end())
            seen.push_back({successor, 1});
        else
            ++known->times;
    }
    return model;
}

// Numbers the nodes for the walk, in two passes.
//
// Chains: each node not placed yet, in the order the text first shows them, is followed by its most
// frequent unplaced continuation, and so on, so that a walk along the text reads nodes (and, stored
// in node order, lists) in ascending order.
//
// Then node 0 stays first, the nodes with a single continuation follow in chain order, and the
// branching nodes come last. With lists stored in node order, the list of a one-entry node then sits
// at (or, if node 0 branches, a few entries past) the node's own index, so the walk can fetch a
// node's list together with the node rather than after it. The branching nodes, which take about
// two steps in five, share a compact block.
std::vector<std::uint32_t> number_for_walk(const text_model &model)
{
    const auto node_count = static_cast<std::uint32_t>(model.labels.size());
    constexpr std::uint32_t UNPLACED = UINT32_MAX;
    std::vector<std::uint32_t> chain_order;
    chain_order.reserve(node_count);
    std::vector<bool> placed(node_count, false);
    for (std::uint32_t start = 0; start < node_count; ++start) {
        for (std::uint32_t node = start; node != UNPLACED && !placed[node];) {
            placed[node] = true;
            chain_order.push_back(node);
            std::uint32_t best = UNPLACED;
            std::uint32_t best_times = 0;
            for (const continuation &c : model.continuations[node]) {
                if (!placed[c.node] && c.times > best_times) {
                    best = c.node;
                    best_times = c.times;
                }
            }
            node = best;
        }
    }

    std::stable_partition(chain_order.begin() + 1, chain_order.end(),
                          [&](std::uint32_t node) { return model.continuations[node].size() == 1; });
    std::vector<std::uint32_t> number(node_count);
    for (std::uint32_t index = 0; index < node_count; ++index)
        number[chain_order[index]] = index;
    return number;
}

}  // namespace

chain_table_image build_chain_table(std::string_view text, int order)
{
    const text_model model = model_text(text, order);
    const std::vector<std::uint32_t> number = number_for_walk(model);
    const auto node_count = static_cast<std::uint32_t>(model.labels.size());

    std::vector<std::uint32_t> node_numbered(node_count);
    for (std::uint32_t node = 0; node < node_count; ++node)
        node_numbered[number[node]] = node;

    chain_table_image image;
    image.node_count = node_count;
    image.lines.assign(chain_line_count(node_count), chain_node_line{});
    for (std::uint32_t index = 0; index < node_count; ++index) {
        const std::uint32_t node = node_numbered[index];
        const auto &seen = model.continuations[node];
        chain_node &out = image.lines[index / CHAIN_NODES_PER_LINE].nodes[index % CHAIN_NODES_PER_LINE];
        out.label = model.labels[node];
        out.next = static_cast<std::int32_t>(image.lists.size());
        if (seen.size() == 1) {
            image.lists.push_back(static_cast<std::int32_t>(number[seen[0].node]));
        } else {
            for (const continuation &c : seen)
                image.lists.insert(image.lists.end(), c.times, static_cast<std::int32_t>(number[c.node]));
        }
        out.count = static_cast<std::uint32_t>(image.lists.size()) - static_cast<std::uint32_t>(out.next);
    }
    return image;
}
