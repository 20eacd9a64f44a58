#include "chain_builder.h"
#include "prefetch.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint32_t NONE = UINT32_MAX;

// 64-bit key -> 32-bit value and, for each entry, an `Extra` that the caller keeps. Open addressing
// with linear probing; a slot is three 32-bit words and the extra, so the tens of millions of
// sequences of a large corpus cost about 20 bytes each, not a node-based map's 60 or more.
template <typename Extra> class key_index {
  public:
    struct slot {
        std::uint32_t key_low, key_high, value;
        [[no_unique_address]] Extra extra;
    };

    // Returns the entry under `key` whose value passes same(value); if there is none, stores
    // value_if_new, with an extra of Extra{}, under key and returns that. The reference holds until
    // the next call.
    template <typename Same> slot &find_or_add(std::uint64_t key, std::uint32_t value_if_new, Same same)
    {
        if (slots.empty() || used + 1 > slots.size() / 10 * 7)
            grow();
        for (std::size_t at = home(key);; at = (at + 1) & (slots.size() - 1)) {
            slot &s = slots[at];
            if (s.value == NONE) {
                s = {static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32), value_if_new,
                     Extra{}};
                ++used;
                return s;
            }
            if (s.key_low == static_cast<std::uint32_t>(key) &&
                s.key_high == static_cast<std::uint32_t>(key >> 32) && same(s.value))
                return s;
        }
    }

    // Asks the memory for the slot where a search for `key` starts.
    void prefetch(std::uint64_t key) const
    {
        if (!slots.empty())
            prefetch_line(&slots[home(key)]);
    }

    template <typename Visit> void for_each(Visit visit) const
    {
        for (const slot &s : slots)
            if (s.value != NONE)
                visit(s);
    }

  private:
    static std::uint64_t key_of(const slot &s) { return std::uint64_t{s.key_high} << 32 | s.key_low; }

    std::size_t home(std::uint64_t key) const
    {
        // The finaliser of splitmix64: nearby keys (packed text bytes, node numbers) spread out.
        key ^= key >> 30;
        key *= 0xBF58476D1CE4E5B9u;
        key ^= key >> 27;
        key *= 0x94D049BB133111EBu;
        key ^= key >> 31;
        return static_cast<std::size_t>(key) & (slots.size() - 1);
    }

    void grow()
    {
        std::vector<slot> old(slots.empty() ? std::size_t{1} << 12 : slots.size() * 2,
                              slot{0, 0, NONE, Extra{}});
        old.swap(slots);
        constexpr std::size_t AHEAD = 16;
        for (std::size_t i = 0; i < old.size(); ++i) {
            if (i + AHEAD < old.size() && old[i + AHEAD].value != NONE)
                prefetch_line(&slots[home(key_of(old[i + AHEAD]))]);
            const slot &s = old[i];
            if (s.value == NONE)
                continue;
            std::size_t at = home(key_of(s));
            while (slots[at].value != NONE)
                at = (at + 1) & (slots.size() - 1);
            slots[at] = s;
        }
    }

    std::vector<slot> slots;
    std::size_t used = 0;
};

struct nothing_more {};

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

// `text` holds the ring text followed by its first order - 1 bytes and 8 bytes of padding.
text_model model_text(const std::string &text, std::uint32_t length, int order)
{
    const auto width = static_cast<std::size_t>(order);
    std::uint64_t mask = 0;
    std::memset(&mask, 0xFF, std::min<std::size_t>(width, 8));
    // Up to 8 bytes, the key is the sequence itself; longer sequences are hashed and compared.
    auto sequence_key = [&](std::uint32_t p) {
        const char *bytes = text.data() + p;
        std::uint64_t key = 0;
        if (width <= 8) {
            std::memcpy(&key, bytes, 8);
            return key & mask;
        }
        for (std::size_t i = 0; i < width; i += 8) {
            std::uint64_t chunk = 0;
            std::memcpy(&chunk, bytes + i, std::min<std::size_t>(8, width - i));
            key = (key ^ chunk) * 0x100000001B3u;
            key ^= key >> 29;
        }
        return key;
    };

    text_model model;
    // Both passes look up tables far larger than any cache at places known well ahead of time (the
    // text is all there), so each asks for the slot that a later position will need: the misses
    // then overlap instead of waiting one after another.
    constexpr std::uint32_t AHEAD = 64;

    // Pass 1: the node at every position, numbered as the text first shows each sequence.
    std::vector<std::uint32_t> node_of(length);
    {
        key_index<nothing_more> nodes;
        for (std::uint32_t p = 0; p < length; ++p) {
            if (p + AHEAD < length)
                nodes.prefetch(sequence_key(p + AHEAD));
            const auto fresh = model.node_count();
            const std::uint32_t node = nodes.find_or_add(sequence_key(p), fresh, [&](std::uint32_t known) {
                return width <= 8 ||
                       std::memcmp(text.data() + model.first_position[known], text.data() + p, width) == 0;
            }).value;
            if (node == fresh) {
                model.labels.push_back(static_cast<std::uint8_t>(text[p]));
                model.first_position.push_back(p);
            }
            node_of[p] = node;
        }
    }

    // Pass 2: the continuations of every node, in the order the text shows them. A node's first
    // continuation is counted beside it; the others go to `more`, in the order the text first shows
    // each, and are counted in the index's own slots, which each lookup has brought in already.
    const std::uint32_t node_count = model.node_count();
    model.first.assign(node_count, {NONE, 0});
    std::vector<std::uint32_t> more_from;
    {
        key_index<std::uint32_t> edges;  // the extra: how many times the text shows it, less one
        auto successor_at = [&](std::uint32_t p) { return p + 1 < length ? node_of[p + 1] : node_of[0]; };
        for (std::uint32_t p = 0; p < length; ++p) {
            if (p + 2 * AHEAD < length)
                prefetch_line(&model.first[node_of[p + 2 * AHEAD]]);
            if (p + AHEAD < length) {
                const std::uint32_t later = node_of[p + AHEAD];
                const std::uint32_t later_first = model.first[later].to;
                const std::uint32_t later_to = successor_at(p + AHEAD);
                if (later_first != NONE && later_first != later_to)
                    edges.prefetch(std::uint64_t{later} << 32 | later_to);
            }
            const std::uint32_t from = node_of[p];
            const std::uint32_t to = successor_at(p);
            text_model::continuation &first = model.first[from];
            if (first.to == NONE || first.to == to) {
                first.to = to;
                ++first.times;
                continue;
            }
            const auto fresh = static_cast<std::uint32_t>(more_from.size());
            auto &edge =
                edges.find_or_add(std::uint64_t{from} << 32 | to, fresh, [](std::uint32_t) { return true; });
            if (edge.value == fresh) {
                more_from.push_back(from);
                model.more_to.push_back(to);
            } else {
                ++edge.extra;
            }
        }
        model.more_times.resize(more_from.size());
        edges.for_each([&](const auto &edge) { model.more_times[edge.value] = edge.extra + 1; });
    }
    std::vector<std::uint32_t>().swap(node_of);

    // Group the further continuations by node; a stable counting sort keeps the text's order.
    model.more_start.assign(std::size_t{node_count} + 1, 0);
    for (std::uint32_t from : more_from)
        ++model.more_start[from + 1];
    for (std::uint32_t n = 0; n < node_count; ++n)
        model.more_start[n + 1] += model.more_start[n];
    std::vector<std::uint32_t> fill(model.more_start.begin(), model.more_start.end() - 1);
    std::vector<std::uint32_t> to(more_from.size()), times(more_from.size());
    for (std::size_t e = 0; e < more_from.size(); ++e) {
        const std::uint32_t at = fill[more_from[e]]++;
        to[at] = model.more_to[e];
        times[at] = model.more_times[e];
    }
    model.more_to = std::move(to);
    model.more_times = std::move(times);
    return model;
}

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
        for (std::uint32_t node = start; node != NONE && !placed[node];) {
            placed[node] = true;
            chain_order.push_back(node);
            std::uint32_t best = NONE;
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
    // asked for ahead, the first continuation's new number half as far ahead.
    constexpr std::uint32_t AHEAD = 16;
    for (std::uint32_t index = 0; index < node_count; ++index) {
        if (index + AHEAD < node_count) {
            const std::uint32_t later = node_numbered[index + AHEAD];
            prefetch_line(&model.labels[later]);
            prefetch_line(&model.first[later]);
            prefetch_line(&model.more_start[later]);
        }
        if (index + AHEAD / 2 < node_count)
            prefetch_line(&number[model.first[node_numbered[index + AHEAD / 2]].to]);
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
