#include "chain_builder.h"
#include "prefetch.h"
#include "text_model.h"

#include <algorithm>

namespace {

// Numbers the nodes in chains: each node not placed yet, in the order the text first shows them, is
// followed by its most frequent unplaced continuation, and so on, so that a walk along the text
// reads nodes (and, stored in node order, lists) in ascending order. chain-build then moves the
// nodes that the document meets to the front (chain_renumber.h); this order serves the rest, and
// every table built without that step.
std::vector<std::uint32_t> number_for_walk(const text_model &model)
{
    const std::uint32_t node_count = model.node_count();
    std::vector<std::uint32_t> chain_order;
    chain_order.reserve(node_count);
    std::vector<bool> placed(node_count, false);
    for (std::uint32_t start = 0; start < node_count; ++start) {
        for (std::uint32_t node = start; node != NO_NODE && !placed[node];) {
            placed[node] = true;
            chain_order.push_back(node);
            std::uint32_t best = NO_NODE;
            std::uint32_t best_times = 0;
            auto consider = [&](std::uint32_t to, std::uint32_t times) {
                if (!placed[to] && times > best_times) {
                    best = to;
                    best_times = times;
                }
            };
            consider(model.first[node].to, model.first[node].times);
            for (std::uint32_t i = model.more_start[node]; i < model.more_start[node + 1]; ++i)
                consider(model.more_to[i], model.more_times[i]);
            node = best;
        }
    }

    std::vector<std::uint32_t> number(node_count);
    for (std::uint32_t index = 0; index < node_count; ++index)
        number[chain_order[index]] = index;
    return number;
}

// Says why the model cannot become a table that every target walks as the rules promise, or "".
std::string model_problem(const text_model &model, const std::string &text, int order,
                          const chain_table_limits &limits)
{
    std::uint64_t entries = 0;
    std::uint32_t longest = 0;
    std::uint64_t longest_entries = 0;
    std::uint32_t too_long = 0;
    for (std::uint32_t n = 0; n < model.node_count(); ++n) {
        const std::uint64_t list = model.list_entries(n);
        entries += list;
        if (list > limits.list_entries)
            ++too_long;
        if (list > longest_entries) {
            longest = n;
            longest_entries = list;
        }
    }
    if (too_long > 0) {
        return "gives " + std::to_string(too_long) + " list(s) longer than " +
               std::to_string(limits.list_entries) +
               " entries, the most that every target's rand can draw from (RAND_MAX is 32767 on 32-bit "
               "Windows); the longest, " +
               std::to_string(longest_entries) + " entries, follows the " + std::to_string(order) +
               "-byte context " +
               quoted_bytes(text.data() + model.first_position[longest], static_cast<std::size_t>(order)) +
               ". Build with a higher --order, or from a text that repeats no context so often";
    }
    const std::uint64_t bytes = std::uint64_t{chain_line_count(model.node_count())} * CHAIN_LINE_SIZE +
                                entries * sizeof(std::int32_t);
    if (bytes > limits.table_bytes) {
        return "gives a table of " + std::to_string(bytes) + " bytes (" + std::to_string(model.node_count()) +
               " nodes, " + std::to_string(entries) + " list entries), more than the " +
               std::to_string(limits.table_bytes) +
               " bytes that every supported target can load. Build from a shorter text, or with a "
               "lower --order";
    }
    return {};
}

}  // namespace

std::string quoted_bytes(const char *bytes, std::size_t size)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out + "\"";
}

bool build_chain_table(std::string text, int order, chain_table_image &image, std::string &problem,
                       const chain_table_limits &limits)
{
    const auto length = static_cast<std::uint32_t>(text.size());
    // The ring: sequences that start near the end continue at the start; the padding lets a key be
    // read as one 8-byte load at any start.
    text.append(text, 0, static_cast<std::size_t>(order) - 1);
    text.append(8, '\0');
    const text_model model = model_text(text, length, order);
    problem = model_problem(model, text, order, limits);
    if (!problem.empty())
        return false;
    std::string().swap(text);

    const std::vector<std::uint32_t> number = number_for_walk(model);
    const std::uint32_t node_count = model.node_count();
    std::vector<std::uint32_t> node_numbered(node_count);
    for (std::uint32_t node = 0; node < node_count; ++node)
        node_numbered[number[node]] = node;

    image.node_count = node_count;
    image.lines.assign(chain_line_count(node_count), chain_node_line{});
    image.lists.clear();
    std::uint64_t entries = 0;
    for (std::uint32_t n = 0; n < node_count; ++n)
        entries += model.list_entries(n);
    image.lists.reserve(static_cast<std::size_t>(entries));  // within the size limit checked above
    // The nodes are read in their new order, which is scattered over the model: what each needs is
    // asked for ahead, in stages. A node's own words first; half as far ahead, its first
    // continuation's new number and its further continuations; a quarter as far ahead, the new
    // numbers of those.
    constexpr std::uint32_t AHEAD = 32;
    constexpr std::uint32_t FURTHER_AHEAD = 8;  // further continuations asked for, at most
    for (std::uint32_t index = 0; index < node_count; ++index) {
        if (index + AHEAD < node_count) {
            const std::uint32_t later = node_numbered[index + AHEAD];
            prefetch_line(&model.labels[later]);
            prefetch_line(&model.first[later]);
            prefetch_line(&model.more_start[later]);
        }
        if (index + AHEAD / 2 < node_count) {
            const std::uint32_t later = node_numbered[index + AHEAD / 2];
            prefetch_line(&number[model.first[later].to]);
            prefetch_line(model.more_to.data() + model.more_start[later]);
            prefetch_line(model.more_times.data() + model.more_start[later]);
        }
        if (index + AHEAD / 4 < node_count) {
            const std::uint32_t later = node_numbered[index + AHEAD / 4];
            const std::uint32_t end =
                std::min(model.more_start[later + 1], model.more_start[later] + FURTHER_AHEAD);
            for (std::uint32_t i = model.more_start[later]; i < end; ++i)
                prefetch_line(&number[model.more_to[i]]);
        }
        const std::uint32_t node = node_numbered[index];
        chain_node &out = image.lines[index / CHAIN_NODES_PER_LINE].nodes[index % CHAIN_NODES_PER_LINE];
        out.label = model.labels[node];
        out.next = static_cast<std::int32_t>(image.lists.size());
        if (model.distinct_continuations(node) == 1) {
            image.lists.push_back(static_cast<std::int32_t>(number[model.first[node].to]));
        } else {
            image.lists.insert(image.lists.end(), model.first[node].times,
                               static_cast<std::int32_t>(number[model.first[node].to]));
            for (std::uint32_t i = model.more_start[node]; i < model.more_start[node + 1]; ++i)
                image.lists.insert(image.lists.end(), model.more_times[i],
                                   static_cast<std::int32_t>(number[model.more_to[i]]));
        }
        out.count = static_cast<std::uint32_t>(image.lists.size()) - static_cast<std::uint32_t>(out.next);
    }
    return true;
}
