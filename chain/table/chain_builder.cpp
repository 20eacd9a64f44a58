#include "chain_builder.h"

#include <algorithm>
#include <numeric>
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
    std::vector<std::uint32_t> visits;                     // occurrences in the ring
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
        if (added) {
            model.labels.push_back(static_cast<std::uint8_t>(sequence[0]));
            model.visits.push_back(0);
        }
        node_at[p] = it->second;
        ++model.visits[it->second];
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

// Numbers the nodes for the walk: node 0 first, then each node that is not placed yet, most
// visited first, followed by the chain of its most frequent unplaced continuations. A walk that
// follows the text then reads nodes and lists in ascending order, and the nodes it visits most
// share a few hot pages.
std::vector<std::uint32_t> number_for_walk(const text_model &model)
{
    const auto node_count = static_cast<std::uint32_t>(model.labels.size());
    std::vector<std::uint32_t> by_visits(node_count);
    std::iota(by_visits.begin(), by_visits.end(), 0U);
    std::stable_sort(by_visits.begin(), by_visits.end(), [&](std::uint32_t a, std::uint32_t b) {
        return model.visits[a] > model.visits[b];
    });

    constexpr std::uint32_t UNPLACED = UINT32_MAX;
    std::vector<std::uint32_t> number(node_count, UNPLACED);
    std::uint32_t placed = 0;
    auto place_chain = [&](std::uint32_t node) {
        while (node != UNPLACED && number[node] == UNPLACED) {
            number[node] = placed++;
            std::uint32_t best = UNPLACED;
            std::uint32_t best_times = 0;
            for (const continuation &c : model.continuations[node]) {
                if (number[c.node] == UNPLACED && c.times > best_times) {
                    best = c.node;
                    best_times = c.times;
                }
            }
            node = best;
        }
    };
    place_chain(0);
    for (std::uint32_t node : by_visits)
        place_chain(node);
    return number;
}

} // namespace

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
