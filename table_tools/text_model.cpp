#include "text_model.h"
#include "prefetch.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>

// A large text has tens of millions of distinct sequences, and looking each position up in one table
// of them costs a cache miss a position. So the positions are first grouped by a hash of their
// sequence: each group holds every occurrence of some thousands of sequences, in text order, and
// its lookups go to tables small enough to stay in a core's cache. The model is then built in four
// passes: the entries go to their groups; each group numbers its sequences; one walk along the text
// reads the numbers back in text order, which gives every entry its successor; each group counts
// its continuations. Moving entries into groups and back reads and writes a thousand or so streams
// at once, which the cache also serves, and the two passes over groups share the cores.

namespace {

// The finaliser of splitmix64: nearby keys (packed text bytes, node numbers) spread out.
std::uint64_t mixed(std::uint64_t key)
{
    key ^= key >> 30;
    key *= 0xBF58476D1CE4E5B9u;
    key ^= key >> 27;
    key *= 0x94D049BB133111EBu;
    key ^= key >> 31;
    return key;
}

// 64-bit key -> 32-bit value, open addressing with linear probing.
class key_index {
  public:
    void clear()
    {
        std::fill(slots.begin(), slots.end(), slot{0, 0, NO_NODE});
        used = 0;
    }

    // Returns the value under `key` that passes same(value); if there is none, stores value_if_new
    // under key and returns that.
    template <typename Same>
    std::uint32_t find_or_add(std::uint64_t key, std::uint32_t value_if_new, Same same)
    {
        if (slots.empty() || used + 1 > slots.size() / 10 * 7)
            grow();
        const auto low = static_cast<std::uint32_t>(key);
        const auto high = static_cast<std::uint32_t>(key >> 32);
        for (std::size_t at = home(key);; at = (at + 1) & (slots.size() - 1)) {
            slot &s = slots[at];
            if (s.value == NO_NODE) {
                s = {low, high, value_if_new};
                ++used;
                return value_if_new;
            }
            if (s.key_low == low && s.key_high == high && same(s.value))
                return s.value;
        }
    }

  private:
    struct slot {
        std::uint32_t key_low, key_high, value;
    };

    // The low bits of the mix: a group's keys share its high bits (see group_of in model_text).
    std::size_t home(std::uint64_t key) const
    {
        return static_cast<std::size_t>(mixed(key)) & (slots.size() - 1);
    }

    void grow()
    {
        std::vector<slot> old(slots.empty() ? std::size_t{1} << 12 : slots.size() * 2, slot{0, 0, NO_NODE});
        old.swap(slots);
        for (const slot &s : old) {
            if (s.value == NO_NODE)
                continue;
            std::size_t at = home(std::uint64_t{s.key_high} << 32 | s.key_low);
            while (slots[at].value != NO_NODE)
                at = (at + 1) & (slots.size() - 1);
            slots[at] = s;
        }
    }

    std::vector<slot> slots;
    std::size_t used = 0;
};

constexpr int MOST_GROUP_BITS = 16;  // 65536 groups at most

// How far ahead the passes along the text work out the group of a position and ask for its entry.
constexpr std::uint32_t RING = 64;

// Runs work(first, end, part) over the groups [0, middle) here, as part 0, and [middle, groups) on a
// second thread, as part 1, where the machine has a second core and both parts have groups. Groups are
// independent of one another, and each group's tables stay in its core's cache.
template <typename Work> void on_both_cores(std::uint32_t middle, std::uint32_t groups, Work work)
{
    if (middle == 0 || middle == groups || std::thread::hardware_concurrency() < 2) {
        work(0, groups, 0);
        return;
    }
    std::future<void> other;
    try {
        other = std::async(std::launch::async, [&] { work(middle, groups, 1); });
    } catch (const std::system_error &) {  // no thread to be had: one core does it all
        work(0, groups, 0);
        return;
    }
    work(0, middle, 0);
    other.get();
}

}  // namespace

text_model model_text(const std::string &text, std::uint32_t length, int order,
                      std::uint32_t positions_per_group)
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
    int group_bits = 0;
    while (group_bits < MOST_GROUP_BITS && (length >> group_bits) > positions_per_group)
        ++group_bits;
    const std::uint32_t groups = std::uint32_t{1} << group_bits;
    auto group_of = [&](std::uint32_t p) {
        return group_bits == 0 ? 0 : static_cast<std::uint32_t>(mixed(sequence_key(p)) >> (64 - group_bits));
    };
    // Sequences of up to 8 bytes go to their groups as keys, so that numbering them reads no text;
    // longer ones go as positions and are compared in the text.
    const bool keys_are_sequences = width <= 8;

    // Group g holds the text's positions whose sequences hash to g, in text order: in `work`, the
    // entry of the i-th of them is at [2 * i, 2 * i + 2), i in [group_start[g], group_start[g + 1]).
    std::vector<std::uint32_t> group_start(std::size_t{groups} + 1, 0);
    for (std::uint32_t p = 0; p < length; ++p)
        ++group_start[group_of(p) + 1];
    for (std::uint32_t g = 0; g < groups; ++g)
        group_start[g + 1] += group_start[g];
    // The first group at or past the middle of the text: the groups' work is split there.
    const auto half_way = static_cast<std::uint32_t>(
        std::lower_bound(group_start.begin(), group_start.end(), length / 2) - group_start.begin());
    std::vector<std::uint32_t> work(2 * std::size_t{length});
    // Calls visit(p, g, i) for every position p in text order, with its group g and the index i of
    // its entry: each group's entries are taken in order. The entry that the position RING places on
    // will need is asked for ahead.
    auto along_the_text = [&](auto visit) {
        std::vector<std::uint32_t> cursor(group_start.begin(), group_start.end() - 1);
        std::uint32_t ahead[RING];
        for (std::uint32_t p = 0; p < std::min(length, RING); ++p)
            ahead[p] = group_of(p);
        for (std::uint32_t p = 0; p < length; ++p) {
            const std::uint32_t g = ahead[p % RING];
            if (p + RING < length) {
                const std::uint32_t later = group_of(p + RING);
                prefetch_line(&work[2 * std::size_t{cursor[later]}]);
                ahead[p % RING] = later;
            }
            visit(p, g, cursor[g]++);
        }
    };
    along_the_text([&](std::uint32_t p, std::uint32_t, std::uint32_t i) {
        const std::uint64_t entry = keys_are_sequences ? sequence_key(p) : p;
        std::memcpy(&work[2 * std::size_t{i}], &entry, sizeof entry);
    });

    // Each group numbers its sequences as it first meets them, which is in text order; the groups
    // are split between the cores. The number replaces the low half of the entry's key. Group g's
    // sequence k is node group_node_start[g] + k.
    std::vector<std::uint32_t> group_node_start(std::size_t{groups} + 1, 0);
    on_both_cores(half_way, groups, [&](std::uint32_t first_group, std::uint32_t end_group, int) {
        key_index nodes;
        std::vector<std::uint32_t> local_first;  // where the text first shows each, for long sequences
        for (std::uint32_t g = first_group; g < end_group; ++g) {
            nodes.clear();
            local_first.clear();
            std::uint32_t count = 0;
            for (std::uint32_t i = group_start[g]; i < group_start[g + 1]; ++i) {
                std::uint64_t entry = 0;
                std::memcpy(&entry, &work[2 * std::size_t{i}], sizeof entry);
                std::uint32_t local = 0;
                if (keys_are_sequences) {
                    local = nodes.find_or_add(entry, count, [](std::uint32_t) { return true; });
                } else {
                    const auto p = static_cast<std::uint32_t>(entry);
                    local = nodes.find_or_add(sequence_key(p), count, [&](std::uint32_t known) {
                        return std::memcmp(text.data() + local_first[known], text.data() + p, width) == 0;
                    });
                    if (local == count)
                        local_first.push_back(p);
                }
                if (local == count)
                    ++count;
                work[2 * std::size_t{i}] = local;
            }
            group_node_start[g + 1] = count;
        }
    });
    for (std::uint32_t g = 0; g < groups; ++g)
        group_node_start[g + 1] += group_node_start[g];

    // One walk along the text, reading each group's numbers in order: the node at every position is
    // known in turn, so the nodes are met in first-seen order, and the node at p is written beside
    // p - 1 as its successor, in the high half of its entry (which the walk has just read).
    text_model model;
    const std::uint32_t node_count = group_node_start[groups];
    std::vector<std::uint32_t> seen_number(node_count);  // group numbering -> first-seen numbering
    model.first_position.reserve(node_count);
    model.labels.reserve(node_count);
    {
        std::vector<std::uint32_t> met(groups, 0);  // how many of the group's nodes the walk has met
        std::uint32_t previous = 0;
        std::uint32_t node_at_start = 0;
        along_the_text([&](std::uint32_t p, std::uint32_t g, std::uint32_t i) {
            const std::uint32_t local = work[2 * std::size_t{i}];
            const std::uint32_t node = group_node_start[g] + local;
            if (local == met[g]) {
                ++met[g];
                seen_number[node] = model.node_count();
                model.first_position.push_back(p);
                model.labels.push_back(static_cast<std::uint8_t>(text[p]));
            }
            if (p == 0)
                node_at_start = node;
            else
                work[2 * std::size_t{previous} + 1] = node;
            previous = i;
        });
        work[2 * std::size_t{previous} + 1] = node_at_start;
    }

    // The continuations of every node, in the order the text shows them, counted group by group on
    // both cores. A node's first continuation is counted beside it; the others go to `more`, in the
    // order the text first shows each. Their targets are still in group numbering.
    model.first.assign(node_count, {NO_NODE, 0});
    struct further_continuations {
        std::vector<std::uint32_t> from, to, times;
    } further_of_part[2];
    on_both_cores(half_way, groups, [&](std::uint32_t first_group, std::uint32_t end_group, int part) {
        further_continuations &more = further_of_part[part];
        key_index further;
        std::vector<text_model::continuation> local_first;
        for (std::uint32_t g = first_group; g < end_group; ++g) {
            const std::uint32_t base = group_node_start[g];
            local_first.assign(group_node_start[g + 1] - base, {NO_NODE, 0});
            further.clear();
            for (std::uint32_t i = group_start[g]; i < group_start[g + 1]; ++i) {
                const std::uint32_t local = work[2 * std::size_t{i}];
                const std::uint32_t to = work[2 * std::size_t{i} + 1];
                text_model::continuation &first = local_first[local];
                if (first.to == NO_NODE || first.to == to) {
                    first.to = to;
                    ++first.times;
                    continue;
                }
                const auto fresh = static_cast<std::uint32_t>(more.from.size());
                const std::uint32_t at = further.find_or_add(std::uint64_t{local} << 32 | to, fresh,
                                                             [](std::uint32_t) { return true; });
                if (at == fresh) {
                    more.from.push_back(seen_number[base + local]);
                    more.to.push_back(to);
                    more.times.push_back(1);
                } else {
                    ++more.times[at];
                }
            }
            for (std::uint32_t local = 0; local < local_first.size(); ++local)
                model.first[seen_number[base + local]] = local_first[local];
        }
    });
    std::vector<std::uint32_t>().swap(work);

    // The targets in first-seen numbering. They are scattered over the nodes, so each is asked for
    // ahead.
    constexpr std::size_t AHEAD = 32;
    for (std::size_t n = 0; n < node_count; ++n) {
        if (n + AHEAD < node_count)
            prefetch_line(&seen_number[model.first[n + AHEAD].to]);
        model.first[n].to = seen_number[model.first[n].to];
    }
    // The further continuations grouped by node: a node's are all in one group, in the order the
    // text first shows them, and a stable counting sort keeps that order.
    model.more_start.assign(std::size_t{node_count} + 1, 0);
    for (const further_continuations &more : further_of_part)
        for (const std::uint32_t from : more.from)
            ++model.more_start[from + 1];
    for (std::uint32_t n = 0; n < node_count; ++n)
        model.more_start[n + 1] += model.more_start[n];
    std::vector<std::uint32_t> fill(model.more_start.begin(), model.more_start.end() - 1);
    model.more_to.resize(model.more_start[node_count]);
    model.more_times.resize(model.more_start[node_count]);
    for (further_continuations &more : further_of_part) {
        for (std::size_t e = 0; e < more.from.size(); ++e) {
            if (e + AHEAD < more.from.size())
                prefetch_line(&seen_number[more.to[e + AHEAD]]);
            const std::uint32_t at = fill[more.from[e]]++;
            model.more_to[at] = seen_number[more.to[e]];
            model.more_times[at] = more.times[e];
        }
        more = {};
    }
    return model;
}
