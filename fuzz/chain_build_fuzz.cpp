// Fuzzes chain-build's core: any bytes as a corpus, at orders 1 to 64 (the first byte picks it).
// The second byte repeats the rest up to 255 times, so that short inputs reach long lists and the
// list limit. Every input is either refused with a reason, or becomes a table that the checks
// below, written apart from the builder's own, find sound and within the limits, also once renumbered.
#include "chain_builder.h"
#include "chain_renumber.h"
#include "corpus_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

struct plain_table {
    std::vector<std::uint8_t> labels;
    std::vector<std::vector<std::uint32_t>> lists;
};

// Reads the image through its documented layout only, checking every count and entry on the way.
plain_table read_image(const chain_table_image &image)
{
    require(image.node_count > 0);
    require(image.lines.size() == chain_line_count(image.node_count));
    plain_table table;
    for (std::uint32_t n = 0; n < image.node_count; ++n) {
        const chain_node &node = image.lines[n / CHAIN_NODES_PER_LINE].nodes[n % CHAIN_NODES_PER_LINE];
        require(node.count >= 1);
        require(node.next >= 0 && std::size_t(node.next) + node.count <= image.lists.size());
        table.labels.push_back(node.label);
        std::vector<std::uint32_t> list;
        for (std::uint32_t i = 0; i < node.count; ++i) {
            const std::int32_t entry = image.lists[std::size_t(node.next) + i];
            require(entry >= 0 && std::uint32_t(entry) < image.node_count);
            list.push_back(std::uint32_t(entry));
        }
        table.lists.push_back(std::move(list));
    }
    return table;
}

std::vector<bool> search(const std::vector<std::vector<std::uint32_t>> &edges, std::uint32_t from)
{
    std::vector<bool> seen(edges.size(), false);
    std::vector<std::uint32_t> todo{from};
    seen[from] = true;
    while (!todo.empty()) {
        const std::uint32_t n = todo.back();
        todo.pop_back();
        for (std::uint32_t m : edges[n])
            if (!seen[m]) {
                seen[m] = true;
                todo.push_back(m);
            }
    }
    return seen;
}

void check_table(const plain_table &table)
{
    const std::size_t count = table.labels.size();
    std::vector<std::vector<std::uint32_t>> reverse(count);
    for (std::uint32_t n = 0; n < count; ++n)
        for (std::uint32_t m : table.lists[n])
            reverse[m].push_back(n);
    const std::vector<bool> forward = search(table.lists, 0);
    const std::vector<bool> backward = search(reverse, 0);
    bool capital = false;
    for (std::size_t n = 0; n < count; ++n) {
        if (!forward[n])
            continue;
        require(backward[n]);           // the reachable nodes form one strongly connected set
        require(table.labels[n] != 0);  // no NUL within reach
        capital = capital || (table.labels[n] >= 'A' && table.labels[n] <= 'Z');
    }
    require(capital);
}

// Walks the table with a fixed draw sequence: each step must take the text on by one byte, so every
// (order + 1)-byte window of node 0's first byte and the walk's bytes stands somewhere in the ring.
void check_walk(const plain_table &table, std::string_view text, int order)
{
    const auto window = static_cast<std::size_t>(order) + 1;
    std::string ring(text);
    ring.append(text.substr(0, window - 1));
    std::unordered_set<std::string_view> windows;
    for (std::size_t p = 0; p < text.size(); ++p)
        windows.insert(std::string_view(ring).substr(p, window));

    std::string walked(1, text[0]);
    std::uint32_t cursor = 0;
    std::uint32_t state = 12345;
    const std::size_t steps = std::min<std::size_t>(4 * text.size() + 16, 4096);
    for (std::size_t step = 0; step < steps; ++step) {
        state = state * 1103515245u + 12345u;
        const auto &list = table.lists[cursor];
        cursor = list[(state >> 8) % list.size()];
        walked.push_back(static_cast<char>(table.labels[cursor]));
        if (walked.size() >= window)
            require(windows.count(std::string_view(walked).substr(walked.size() - window)) == 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int order = 1 + data[0] % MAX_ORDER;
    const std::string_view piece(reinterpret_cast<const char *>(data) + 2, size - 2);
    std::string raw;
    for (int i = 0; i <= data[1]; ++i)
        raw += piece;
    corpus_text corpus;
    std::string problem;
    if (!prepare_corpus(raw, order, corpus, problem)) {
        require(!problem.empty());
        return 0;
    }
    // Small limits, so that both refusals are met often.
    const chain_table_limits limits{.list_entries = 200, .table_bytes = 1 << 16};
    chain_table_image image;
    if (!build_chain_table(corpus.bytes, order, image, problem, limits)) {
        require(!problem.empty());
        return 0;
    }
    const plain_table table = read_image(image);
    std::uint64_t entries = 0;
    for (const auto &list : table.lists) {
        require(list.size() <= limits.list_entries);
        entries += list.size();
    }
    require(std::uint64_t{chain_line_count(image.node_count)} * CHAIN_LINE_SIZE + 4 * entries <=
            limits.table_bytes);
    check_table(table);
    check_walk(table, corpus.bytes, order);

    // chain-build renumbers every table it builds; any numbering must leave it as sound, walking
    // the same text. This one scatters the nodes, with repeats, as renumbering allows.
    std::vector<std::uint32_t> first(image.node_count);
    for (std::uint32_t n = 0; n < image.node_count; ++n)
        first[n] = static_cast<std::uint32_t>((std::uint64_t{n} * 2654435761u + data[1]) % image.node_count);
    renumber_chain_table(image, first);
    const plain_table renumbered = read_image(image);
    require(renumbered.lists.size() == table.lists.size());
    check_table(renumbered);
    check_walk(renumbered, corpus.bytes, order);
    return 0;
}
