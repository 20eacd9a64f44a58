#include "text_model.h"
#include "prefetch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>

// A large text has tens of millions of distinct sequences, and looking each position up in one table
// of them costs a cache miss a position. So the positions are first grouped by a hash of their
// sequence: each group holds every occurrence of some thousands of sequences, in text order, and
// its lookups go to tables small enough to stay in a core's cache. The model is then built in five
// passes, a function each: the entries go to their groups (place_entries); each group numbers its
// sequences (number_sequences); one walk along the text reads the numbers back in text order, which
// gives every entry its successor (link_successors); each group counts its continuations
// (count_continuations); and the targets take the nodes' final numbers (renumber_continuations).
// Moving entries into groups and back reads and writes a thousand or so streams at once, which the
// cache also serves, and the two passes over groups share the cores.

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

    // The low bits of the mix: a group's keys share its high bits (see text_groups::group_of).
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

// The text's sequences as keys: up to 8 bytes, the sequence itself; longer ones hashed (and then
// compared in the text when two keys are equal).
class sequence_keys {
  public:
    sequence_keys(const std::string &text, int order) : text(text), width(static_cast<std::size_t>(order))
    {
        std::memset(&mask, 0xFF, std::min<std::size_t>(width, 8));
    }

    bool keys_are_sequences() const { return width <= 8; }

    std::uint64_t key(std::uint32_t p) const
    {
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
    }

    bool same_sequence(std::uint32_t p, std::uint32_t q) const
    {
        return std::memcmp(text.data() + p, text.data() + q, width) == 0;
    }

    std::uint8_t label(std::uint32_t p) const { return static_cast<std::uint8_t>(text[p]); }

  private:
    const std::string &text;
    std::size_t width;
    std::uint64_t mask = 0;
};

// One position of the text, in its group. The first pass stores the key of the position's sequence
// (or, for sequences longer than a key, the position itself) across both halves; numbering the
// groups' sequences replaces it with the sequence's number in its group, and the walk along the text
// then gives each entry the node at the next position, in group numbering.
struct group_entry {
    std::uint32_t local_node;
    std::uint32_t successor;

    void store_key(std::uint64_t key) { std::memcpy(this, &key, sizeof key); }
    std::uint64_t key() const
    {
        std::uint64_t key = 0;
        std::memcpy(&key, this, sizeof key);
        return key;
    }
};
static_assert(sizeof(group_entry) == sizeof(std::uint64_t));

// Which positions go to which group, and where each group's entries are.
struct text_groups {
    const sequence_keys &keys;
    std::uint32_t length;
    int bits = 0;
    std::uint32_t count = 1;
    std::vector<std::uint32_t> start;  // group g's entries are [start[g], start[g + 1])
    std::uint32_t half_way = 0;        // the first group at or past the middle of the text

    std::uint32_t group_of(std::uint32_t p) const
    {
        return bits == 0 ? 0 : static_cast<std::uint32_t>(mixed(keys.key(p)) >> (64 - bits));
    }
};

text_groups group_positions(const sequence_keys &keys, std::uint32_t length, std::uint32_t positions_per_group)
{
    text_groups groups{.keys = keys, .length = length, .start = {}};
    while (groups.bits < MOST_GROUP_BITS && (length >> groups.bits) > positions_per_group)
        ++groups.bits;
    groups.count = std::uint32_t{1} << groups.bits;
    groups.start.assign(std::size_t{groups.count} + 1, 0);
    for (std::uint32_t p = 0; p < length; ++p)
        ++groups.start[groups.group_of(p) + 1];
    for (std::uint32_t g = 0; g < groups.count; ++g)
        groups.start[g + 1] += groups.start[g];
    groups.half_way = static_cast<std::uint32_t>(
        std::lower_bound(groups.start.begin(), groups.start.end(), length / 2) - groups.start.begin());
    return groups;
}

// Calls visit(p, g, i) for every position p in text order, with its group g and the index i of its
// entry: each group's entries are taken in order. The entry that the position RING places on will
// need is asked for ahead.
template <typename Visit>
void along_the_text(const text_groups &groups, const std::vector<group_entry> &entries, Visit visit)
{
    std::vector<std::uint32_t> cursor(groups.start.begin(), groups.start.end() - 1);
    std::uint32_t ahead[RING];
    for (std::uint32_t p = 0; p < std::min(groups.length, RING); ++p)
        ahead[p] = groups.group_of(p);
    for (std::uint32_t p = 0; p < groups.length; ++p) {
        const std::uint32_t g = ahead[p % RING];
        if (p + RING < groups.length) {
            const std::uint32_t later = groups.group_of(p + RING);
            prefetch_line(&entries[cursor[later]]);
            ahead[p % RING] = later;
        }
        visit(p, g, cursor[g]++);
    }
}

// Pass 1: every position's entry goes to its group, in text order.
std::vector<group_entry> place_entries(const text_groups &groups)
{
    std::vector<group_entry> entries(groups.length);
    along_the_text(groups, entries, [&](std::uint32_t p, std::uint32_t, std::uint32_t i) {
        entries[i].store_key(groups.keys.keys_are_sequences() ? groups.keys.key(p) : p);
    });
    return entries;
}

// Pass 2: each group numbers its sequences as it first meets them, which is in text order; the
// groups are split between the cores. Returns where each group's numbers start among all nodes:
// group g's sequence k is node start[g] + k.
std::vector<std::uint32_t> number_sequences(const text_groups &groups, std::vector<group_entry> &entries)
{
    const sequence_keys &keys = groups.keys;
    std::vector<std::uint32_t> node_start(std::size_t{groups.count} + 1, 0);
    on_both_cores(groups.half_way, groups.count, [&](std::uint32_t first_group, std::uint32_t end_group, int) {
        key_index nodes;
        std::vector<std::uint32_t> local_first;  // where the text first shows each, for long sequences
        for (std::uint32_t g = first_group; g < end_group; ++g) {
            nodes.clear();
            local_first.clear();
            std::uint32_t count = 0;
            for (std::uint32_t i = groups.start[g]; i < groups.start[g + 1]; ++i) {
                const std::uint64_t key = entries[i].key();
                std::uint32_t local = 0;
                if (keys.keys_are_sequences()) {
                    local = nodes.find_or_add(key, count, [](std::uint32_t) { return true; });
                } else {
                    const auto p = static_cast<std::uint32_t>(key);
                    local = nodes.find_or_add(keys.key(p), count, [&](std::uint32_t known) {
                        return keys.same_sequence(local_first[known], p);
                    });
                    if (local == count)
                        local_first.push_back(p);
                }
                if (local == count)
                    ++count;
                entries[i].local_node = local;
            }
            node_start[g + 1] = count;
        }
    });
    for (std::uint32_t g = 0; g < groups.count; ++g)
        node_start[g + 1] += node_start[g];
    return node_start;
}

// Pass 3: one walk along the text, reading each group's numbers in order. The node at every position
// is known in turn, so the nodes are met in first-seen order (which `model` records), and the node
// at p is written beside p - 1 as its successor. Returns the first-seen number of each node in group
// numbering.
std::vector<std::uint32_t> link_successors(const text_groups &groups, const std::vector<std::uint32_t> &node_start,
                                           std::vector<group_entry> &entries, text_model &model)
{
    const std::uint32_t node_count = node_start[groups.count];
    std::vector<std::uint32_t> seen_number(node_count);
    model.first_position.reserve(node_count);
    model.labels.reserve(node_count);
    std::vector<std::uint32_t> met(groups.count, 0);  // how many of the group's nodes the walk has met
    std::uint32_t previous = 0;
    std::uint32_t node_at_start = 0;
    along_the_text(groups, entries, [&](std::uint32_t p, std::uint32_t g, std::uint32_t i) {
        const std::uint32_t local = entries[i].local_node;
        const std::uint32_t node = node_start[g] + local;
        if (local == met[g]) {
            ++met[g];
            seen_number[node] = model.node_count();
            model.first_position.push_back(p);
            model.labels.push_back(groups.keys.label(p));
        }
        if (p == 0)
            node_at_start = node;
        else
            entries[previous].successor = node;
        previous = i;
    });
    entries[previous].successor = node_at_start;
    return seen_number;
}

// A node's continuations past its first, as one core found them: targets in group numbering.
struct further_continuations {
    std::vector<std::uint32_t> from, to, times;
};

// Pass 4: the continuations of every node, in the order the text shows them, counted group by group
// on both cores. A node's first continuation goes to model.first (its target still in group
// numbering); the others are returned, in the order the text first shows each.
std::array<further_continuations, 2> count_continuations(const text_groups &groups,
                                                         const std::vector<std::uint32_t> &node_start,
                                                         const std::vector<group_entry> &entries,
                                                         const std::vector<std::uint32_t> &seen_number,
                                                         text_model &model)
{
    model.first.assign(node_start[groups.count], {NO_NODE, 0});
    std::array<further_continuations, 2> further_of_part;
    on_both_cores(groups.half_way, groups.count, [&](std::uint32_t first_group, std::uint32_t end_group, int part) {
        further_continuations &more = further_of_part[static_cast<std::size_t>(part)];
        key_index further;
        std::vector<text_model::continuation> local_first;
        for (std::uint32_t g = first_group; g < end_group; ++g) {
            const std::uint32_t base = node_start[g];
            local_first.assign(node_start[g + 1] - base, {NO_NODE, 0});
            further.clear();
            for (std::uint32_t i = groups.start[g]; i < groups.start[g + 1]; ++i) {
                const std::uint32_t local = entries[i].local_node;
                const std::uint32_t to = entries[i].successor;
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
    return further_of_part;
}

// Pass 5: every target in first-seen numbering, and the further continuations gathered by node. The
// targets are scattered over the nodes, so each is asked for ahead; a node's further continuations
// were all found in one group, in the order the text first shows them, and a stable counting sort
// keeps that order.
void renumber_continuations(const std::vector<std::uint32_t> &seen_number,
                            std::array<further_continuations, 2> &further_of_part, text_model &model)
{
    constexpr std::size_t AHEAD = 32;
    const std::uint32_t node_count = model.node_count();
    for (std::size_t n = 0; n < node_count; ++n) {
        if (n + AHEAD < node_count)
            prefetch_line(&seen_number[model.first[n + AHEAD].to]);
        model.first[n].to = seen_number[model.first[n].to];
    }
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
}

}  // namespace

text_model model_text(const std::string &text, std::uint32_t length, int order,
                      std::uint32_t positions_per_group)
{
    const sequence_keys keys(text, order);
    const text_groups groups = group_positions(keys, length, positions_per_group);
    std::vector<group_entry> entries = place_entries(groups);
    const std::vector<std::uint32_t> node_start = number_sequences(groups, entries);
    text_model model;
    const std::vector<std::uint32_t> seen_number = link_successors(groups, node_start, entries, model);
    std::array<further_continuations, 2> further = count_continuations(groups, node_start, entries, seen_number, model);
    std::vector<group_entry>().swap(entries);
    renumber_continuations(seen_number, further, model);
    return model;
}
