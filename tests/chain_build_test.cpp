/*
 * Tests the way from raw text to a finished chain table. Many cases go through built, which
 * prepares the corpus and builds an image; the image is then viewed, checked against the table
 * rules, measured, renumbered or replayed, and the results are compared with what the text itself
 * implies. Tables that no text would give come from hand-written node lists. The rule check comes
 * before the walks, which index lists and nodes without bounds checks. The last test runs the
 * whole command in this process and reads its messages.
 */
#include "built_table.h"
#include "c_library_rand.h"
#include "chain_build_command.h"
#include "chain_builder.h"
#include "chain_renumber.h"
#include "chain_table_check.h"
#include "corpus_text.h"
#include "document_replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// A table from a plain node list, for tables the builder would never make.
chain_table_image image_of(const std::vector<chain_node> &nodes, std::vector<std::int32_t> lists)
{
    chain_table_image image;
    image.node_count = static_cast<std::uint32_t>(nodes.size());
    // Whole lines are allocated and zeroed, so the slots after the last node have a defined
    // content even when the node count does not fill a line.
    image.lines.assign(chain_line_count(image.node_count), chain_node_line{});
    for (std::uint32_t i = 0; i < image.node_count; ++i)
        image.lines[i / CHAIN_NODES_PER_LINE].nodes[i % CHAIN_NODES_PER_LINE] = nodes[i];
    image.lists = std::move(lists);
    return image;
}

TEST(PrepareCorpus, RefusesWhatCannotMakeATable)
{
    // Offsets in a refusal count raw bytes, before anything is dropped: the NUL after a mark, "Z"
    // and CR LF is at 3 + 1 + 2 = 6. Lengths count prepared bytes: a mark and "Ab\r\n" leave the 3
    // bytes of "Ab\n". The s suffix keeps the bytes from an embedded NUL on, and the literal split
    // before "Ab" stops the hex escape from swallowing the A.
    struct {
        std::string raw;
        int order;
        const char *problem;
    } const cases[] = {
        {"", 8, "is empty"},
        {"\xEF\xBB\xBF", 8, "is empty"},
        {"Ab\0cdefghijk"s, 8, "holds a NUL byte at offset 2"},
        {"\xEF\xBB\xBFZ\r\n\0"s, 1, "holds a NUL byte at offset 6"},
        {"only lower case letters here", 8, "holds no capital letter A-Z"},
        {"Abcdefgh", 8, "is 8 bytes long; an order-8 chain needs at least 9"},
        {"\xEF\xBB\xBF"
         "Ab\r\n",
         3, "is 3 bytes long; an order-3 chain needs at least 4"},
    };
    for (const auto &c : cases) {
        corpus_text corpus;
        std::string problem;
        EXPECT_FALSE(prepare_corpus(c.raw, c.order, corpus, problem)) << c.problem;
        EXPECT_TRUE(problem.starts_with(c.problem)) << problem;
    }
}

TEST(PrepareCorpus, DropsAByteOrderMarkAndFoldsCrLfOnly)
{
    corpus_text corpus;
    std::string problem;
    // Only a mark at the very start is dropped; the same three bytes at the end are text and stay.
    // The lone CR in "two\rthree" stays too, and is not counted among the two folded pairs.
    ASSERT_TRUE(prepare_corpus("\xEF\xBB\xBFOne\r\ntwo\rthree\r\n\xEF\xBB\xBF", 2, corpus, problem))
        << problem;
    EXPECT_EQ(corpus.bytes, "One\ntwo\rthree\n\xEF\xBB\xBF");
    EXPECT_TRUE(corpus.dropped_bom);
    EXPECT_EQ(corpus.crlf_count, 2u);
}

TEST(BuildChainTable, TextWithOneContinuationPerContextWalksBackOutAsTheRing)
{
    // No 8-byte sequence repeats, so every list has one entry and any draw retraces the text,
    // through its end (whose sequences continue at the start) and round again.
    const std::string text =
        "The quick brown fox jumps over the lazy dog. Pack my box with five dozen jugs!\n";
    const chain_table_image image = built(text, 8);
    ASSERT_EQ(check_chain_rules(view_of(image)), "");
    EXPECT_EQ(image.node_count, text.size());
    EXPECT_EQ(image.lists.size(), text.size());

    EXPECT_EQ(chain_node_at(image.lines.data(), 0).label, 'T');
    std::string walked;
    std::uint32_t cursor = 0;
    // Two laps, so that the walk crosses the join between the end and the start of the text twice.
    for (std::size_t step = 0; step < 2 * text.size(); ++step) {
        const chain_node &node = chain_node_at(image.lines.data(), cursor);
        ASSERT_EQ(std::uint32_t{node.count}, 1u);  // a copy: the packed field cannot bind to a reference
        EXPECT_EQ(static_cast<std::uint32_t>(node.next), cursor);  // lists are stored in node order
        cursor = static_cast<std::uint32_t>(image.lists[static_cast<std::uint32_t>(node.next)]);
        walked.push_back(static_cast<char>(chain_node_at(image.lines.data(), cursor).label));
    }
    // The walk records a label after each step, not the one it starts on, so a lap begins with the
    // second byte and ends with the first.
    const std::string rotated = text.substr(1) + text[0];
    EXPECT_EQ(walked, rotated + rotated);
}

TEST(BuildChainTable, ListWeightsAreTheTextsCountsInOrderOfFirstAppearance)
{
    // Order 1, so each node is one distinct byte and can be named by its label.
    struct {
        // In "Aabaaab" the a's are followed by b, a, a, b. Entries are grouped by continuation in
        // order of first appearance, which gives "bbaa". The last b wraps round to A, hence "aA".
        // Equal counts are not reduced, as "bbaa" shows; only a list with a single distinct
        // continuation shrinks to one entry.
        const char *text;
        std::map<char, std::string> lists;  // node label -> labels of its list's entries
    } const cases[] = {
        {"Aabaaab", {{'A', "a"}, {'a', "bbaa"}, {'b', "aA"}}},
        {"AxAx", {{'A', "x"}, {'x', "A"}}},  // one continuation seen twice: still one entry
        {"Zz", {{'Z', "z"}, {'z', "Z"}}},    // the last byte continues at the first
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const chain_table_image image = built(c.text, 1);
        ASSERT_EQ(check_chain_rules(view_of(image)), "");
        ASSERT_EQ(image.node_count, c.lists.size());
        EXPECT_EQ(chain_node_at(image.lines.data(), 0).label, c.text[0]);
        for (std::uint32_t n = 0; n < image.node_count; ++n) {
            const chain_node &node = chain_node_at(image.lines.data(), n);
            std::string entries;
            for (std::uint32_t i = 0; i < node.count; ++i) {
                auto entry =
                    static_cast<std::uint32_t>(image.lists[static_cast<std::uint32_t>(node.next) + i]);
                entries.push_back(static_cast<char>(chain_node_at(image.lines.data(), entry).label));
            }
            EXPECT_EQ(entries, c.lists.at(static_cast<char>(node.label))) << "node " << node.label;
        }
    }
}

TEST(BuildChainTable, LongerSequencesThanAKeyHoldAreToldApart)
{
    // Past 8 bytes sequences are hashed; those that share their first 8 or 16 bytes must still be
    // distinct nodes, or the walk would leave the text.
    const std::string text = "Abcdefghijklmnopq1 Abcdefghijklmnopq2 Abcdefghijklmnopq3 ";
    // The text is three runs of 19 bytes that differ only in their digit, 57 in all. At order 9,
    // 10 of the 19 starting places give a sequence without a digit, the same in all three runs,
    // and 9 give one with a digit: 10 + 9 * 3 = 37 nodes. Order 17 gives 2 + 17 * 3 = 53, and from
    // order 19 on every sequence holds a digit, so all 57 differ. Order 56 is the longest this
    // text allows, as a chain needs order + 1 bytes.
    for (int order : {9, 17, 20, 64 - 8}) {
        SCOPED_TRACE(order);
        // The first order - 1 bytes are repeated at the end so that substr can also cut the
        // sequences that run past the end of the text.
        const std::string ring = text + text.substr(0, static_cast<std::size_t>(order) - 1);
        std::set<std::string> sequences;
        for (std::size_t p = 0; p < text.size(); ++p)
            sequences.insert(ring.substr(p, static_cast<std::size_t>(order)));
        const chain_table_image image = built(text, order);
        EXPECT_EQ(image.node_count, sequences.size());
        ASSERT_EQ(check_chain_rules(view_of(image)), "");
    }
}

TEST(BuildChainTable, RefusesListsThatSomeRandCannotReachAndTablesTooLargeToLoad)
{
    // Order 1: node "a" is followed by "b" x times and by "c" y times, so its list has x + y entries.
    auto text = [](int x, int y) {
        std::string t = "Z";
        for (int i = 0; i < x; ++i)
            t += "ab";
        for (int i = 0; i < y; ++i)
            t += "ac";
        return t;
    };
    // The limits are the longest list allowed, then the largest table in bytes; {} takes the
    // defaults. Both are inclusive: 16384 + 16384 entries make exactly 32768 and pass, one more is
    // refused. text(2, 2) is "Zababacac", whose lists hold 1 (Z), 4 (a), 1 (b, a single
    // continuation) and 2 (c, to a and round to Z) entries, 8 in all. Its four nodes fit one
    // 64-byte line, so the table takes 64 + 8 * 4 = 96 bytes and passes a limit of 96 but not one
    // of 92.
    struct {
        std::string text;
        chain_table_limits limits;
        const char *problem;  // start of the refusal; "" when the table is built
    } const cases[] = {
        {text(16384, 16384), {}, ""},
        {text(16384, 16385), {}, "gives 1 list(s) longer than 32768 entries"},
        {"Zaaa. " + std::string(40000, 'a'), {}, "gives 1 list(s) longer than 32768 entries"},
        {text(2, 1), {3, 1000}, ""},
        {text(2, 2), {100, 64 + 4 * 8}, ""},
        {text(2, 2), {3, 1000}, "gives 1 list(s) longer than 3 entries, the most that every target's rand"},
        {text(2, 2),
         {100, 64 + 4 * 7},
         "gives a table of 96 bytes (4 nodes, 8 list entries), more than the 92"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.problem);
        chain_table_image image;
        std::string problem;
        const bool accepted = build_chain_table(c.text, 1, image, problem, c.limits);
        if (*c.problem == '\0') {
            EXPECT_TRUE(accepted) << problem;
        } else {
            EXPECT_FALSE(accepted);
            EXPECT_TRUE(problem.starts_with(c.problem)) << problem;
        }
    }
    chain_table_image image;
    std::string problem;
    // A run of 40000 a's holds 40000 - 8 + 1 = 39993 places where "aaaaaaaa" starts, and each adds
    // an entry to that one node's list.
    ASSERT_FALSE(build_chain_table("Zaaa. " + std::string(40000, 'a'), 8, image, problem));
    EXPECT_NE(problem.find("the longest, 39993 entries, follows the 8-byte context \"aaaaaaaa\". Build with "
                           "a higher --order"),
              std::string::npos)
        << problem;
}

TEST(QuotedBytes, ShowsEveryByteUnambiguously)
{
    // The input is ten bytes long. Quotes and backslashes are escaped as well as control bytes;
    // otherwise text that merely looks like an escape could not be told from a real one.
    EXPECT_EQ(quoted_bytes("a \"b\"\\\n\t\x01\xE2", 10), R"("a \"b\"\\\n\t\x01\xe2")");
}

TEST(BuildChainTable, FiguresDescribeTheTable)
{
    // The image is a temporary that lives until the end of this statement, just long enough for
    // the view into it. A view kept in a variable of its own would dangle here. The expected
    // figures follow from the lists A: "a", a: "bbaa" and b: "aA", which hold 1 + 4 + 2 = 7
    // entries with one list of a single entry.
    const chain_table_figures figures = measure_chain_table(view_of(built("Aabaaab", 1)));
    EXPECT_EQ(figures.nodes, 3u);
    EXPECT_EQ(figures.reachable, 3u);
    EXPECT_TRUE(figures.strongly_connected);
    EXPECT_EQ(figures.distinct_labels, 3u);
    EXPECT_EQ(figures.one_entry_lists, 1u);
    EXPECT_EQ(figures.longest_list, 4u);
    EXPECT_EQ(figures.list_entries, 7u);
    EXPECT_EQ(figures.static_bytes, 64u + 7 * 4);
    EXPECT_GT(figures.capitals_met, 0u);
}

// The labels that a walk of `steps` steps yields, with draws from a fixed LCG.
std::string walk_labels(const chain_table_image &image, int steps)
{
    std::uint32_t state = 12345;
    std::string labels;
    std::uint32_t cursor = 0;
    for (int step = 0; step < steps; ++step) {
        const chain_node node = chain_node_at(image.lines.data(), cursor);
        state = state * 214013u + 2531011u;
        // Bits 16 to 30 of the state, so a draw lies in 0 to 32767. It is reduced modulo the
        // node's count, which must not be 0; callers check the table rules first.
        const std::uint32_t draw = state >> 16 & 0x7FFF;
        cursor =
            static_cast<std::uint32_t>(image.lists[static_cast<std::size_t>(node.next) + draw % node.count]);
        labels.push_back(static_cast<char>(chain_node_at(image.lines.data(), cursor).label));
    }
    return labels;
}

TEST(RenumberChainTable, PutsTheGivenNodesFirstAndYieldsTheSameWalk)
{
    const std::string text =
        "Call me Ishmael. Some years ago, never mind how long precisely, having little or "
        "no money in my purse, I thought I would sail about a little. Call me, then.\n";
    const chain_table_image original = built(text, 2);
    const std::uint32_t n = original.node_count;
    ASSERT_GT(n, 20u);
    // Indices use n - 1 to reach the last node, and the check that n is above 20 keeps it apart
    // from the small indices beside it. Nodes not given follow in their old order: {5, 0, 5, 2, n
    // - 1, 2} places 0, 5, 2, n - 1, then 1, 3, 4 and so on.
    struct {
        const char *name;
        std::vector<std::uint32_t> first;
        std::vector<std::uint32_t> placed;  // the nodes expected at indices 0, 1, 2, ...
    } const cases[] = {
        {"nothing given: nothing moves", {}, {0, 1, 2, 3}},
        {"given nodes follow node 0 in their order", {n - 1, 7, 3}, {0, n - 1, 7, 3, 1, 2, 4}},
        {"node 0 and repeats are skipped", {5, 0, 5, 2, n - 1, 2}, {0, 5, 2, n - 1, 1, 3, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, because renumbering changes the image in place.
        chain_table_image image = original;
        renumber_chain_table(image, c.first);
        ASSERT_EQ(check_chain_rules(view_of(image)), "");
        ASSERT_EQ(image.node_count, n);
        ASSERT_EQ(image.lists.size(), original.lists.size());
        for (std::uint32_t index = 0; index < c.placed.size(); ++index) {
            const chain_node now = chain_node_at(image.lines.data(), index);
            const chain_node was = chain_node_at(original.lines.data(), c.placed[index]);
            EXPECT_EQ(now.label, was.label) << "index " << index;
            EXPECT_EQ(std::uint32_t{now.count}, std::uint32_t{was.count})
                << "index " << index;  // copies: packed
        }
        // Lists in node order, each starting where the one before ends.
        std::uint32_t expected_next = 0;
        for (std::uint32_t index = 0; index < n; ++index) {
            const chain_node node = chain_node_at(image.lines.data(), index);
            EXPECT_EQ(static_cast<std::uint32_t>(node.next), expected_next);
            expected_next += node.count;
        }
        // Renumbering may change which index an entry holds but not the order of entries within a
        // list. Equal draws then pick equal continuations, and the labels agree step by step.
        EXPECT_EQ(walk_labels(image, 20000), walk_labels(original, 20000));
        // chain-build measures the table before it is renumbered: every figure must stay.
        EXPECT_EQ(measure_chain_table(view_of(image)), measure_chain_table(view_of(original)));
    }
}

TEST(CLibraryRand, DrawsWhatEachLibrarysUnseededRandDraws)
{
    // The first draws of each library's unseeded rand, as its programs print them.
    struct {
        rand_library library;
        std::vector<int> first;
    } const cases[] = {
        {rand_library::glibc, {1804289383, 846930886, 1681692777, 1714636915, 1957747793}},
        {rand_library::msvcrt, {41, 18467, 6334, 26500, 19169}},
    };
    for (const auto &c : cases) {
        // By the C standard an unseeded rand draws as if after srand(1), so the library alone
        // fixes the sequence. A new generator for each case starts it from the first draw.
        c_library_rand generator(c.library);
        for (int expected : c.first)
            EXPECT_EQ(generator.next(), expected) << rand_library_name(c.library);
    }
}

const std::string SAILING =
    "Call me Ishmael. Some years ago, never mind how long precisely, having little or "
    "no money in my purse, and nothing particular to interest me on shore, I thought "
    "I would sail about a little and see the watery part of the world! Would I? Yes.\n";

TEST(DocumentFirstVisits, ATableRenumberedByThemIsMetInIndexOrder)
{
    // substr(17) cuts "Call me Ishmael. " from the second copy. The final "s.\n" is thus followed
    // by "S" at the end of the first copy and, round the ring, by "C" at the end of the second,
    // which gives that context two continuations.
    struct {
        const char *name;
        std::string text;
        int order;
    } const cases[] = {
        {"branching order 1", SAILING, 1},
        {"branching order 3", SAILING + SAILING.substr(17), 3},
        {"a ring with no branch", SAILING, 8},
    };
    for (const auto &c : cases) {
        for (rand_library library : {rand_library::glibc, rand_library::msvcrt}) {
            SCOPED_TRACE(std::string(c.name) + " for " + rand_library_name(library));
            chain_table_image image = built(c.text, c.order);
            ASSERT_EQ(check_chain_rules(view_of(image)), "");
            // The nodes in the order in which the replay first meets them, each once, beginning
            // with the start node. The replay need not meet every node, so the list may be shorter
            // than the table.
            const std::vector<std::uint32_t> visits = document_first_visits(view_of(image), library);
            ASSERT_FALSE(visits.empty());
            EXPECT_EQ(visits[0], 0u);
            EXPECT_EQ(std::set<std::uint32_t>(visits.begin(), visits.end()).size(), visits.size())
                << "a node twice";
            // Checked before the visits are handed to renumber_chain_table as node indices.
            for (std::uint32_t node : visits)
                ASSERT_LT(node, image.node_count);

            // Puts the k-th node met at index k. Visits of {0, 5, 2}, say, move node 5 to index 1
            // and node 2 to index 2, so a second replay with the same draws meets 0, 1, 2. That
            // holds only for the same library, whose rand chose the path.
            renumber_chain_table(image, visits);
            std::vector<std::uint32_t> in_order(visits.size());
            std::iota(in_order.begin(), in_order.end(), 0u);
            EXPECT_EQ(document_first_visits(view_of(image), library), in_order);
        }
    }
}

TEST(DocumentFirstVisits, DependOnTheLibrarysRand)
{
    // Order 1 gives many branching lists, so that different draws soon lead to different nodes.
    const chain_table_image image = built(SAILING, 1);
    EXPECT_NE(document_first_visits(view_of(image), rand_library::glibc),
              document_first_visits(view_of(image), rand_library::msvcrt));
}

TEST(DocumentFirstVisits, StopsAtItsBudgetWhereCapitalsAreRare)
{
    // One capital in 20,001 letters: the document would take some 10^8 steps.
    std::string text(20002, 'a');
    text.front() = 'Z';
    text.back() = '.';
    const chain_table_image image = built(text, 1);
    // Two steps can meet at most two nodes besides the start, hence the bound of 3. It is only an
    // upper bound because a step from "a" nearly always leads back to "a": 19999 of its 20000
    // entries do.
    const std::vector<std::uint32_t> few = document_first_visits(view_of(image), rand_library::glibc, 2);
    EXPECT_LE(few.size(), 3u);
    const std::vector<std::uint32_t> all = document_first_visits(view_of(image), rand_library::glibc);
    EXPECT_EQ(all.size(), 3u) << "Z, a and . are all met within the budget";
    EXPECT_EQ(document_first_visits(view_of(image), rand_library::glibc), all)
        << "a second replay starts afresh";
}

TEST(CheckChainRules, NamesTheFirstBrokenRule)
{
    // A node is written as label, length of its list, and index of its first entry. A list of 2
    // from entry 1 needs entries 1 and 2, so it runs outside a table with two entries. In the
    // dead-end case node 1 lists only itself and is not a capital, so the A at node 0 cannot be
    // reached again from there. The NUL at node 2 is harmless as no other node lists it.
    struct {
        const char *name;
        std::vector<chain_node> nodes;
        std::vector<std::int32_t> lists;
        const char *broken;  // start of the answer; "" when the table is sound
    } const cases[] = {
        {"sound", {{'A', 1, 0}, {'b', 1, 1}}, {1, 0}, ""},
        {"an unreachable NUL or dead end does no harm", {{'A', 1, 0}, {'b', 1, 1}, {0, 1, 2}}, {1, 0, 2}, ""},
        {"empty list", {{'A', 1, 0}, {'b', 0, 1}}, {1, 0}, "rule 1: node 1 has an empty list"},
        {"entry names no node", {{'A', 1, 0}, {'b', 1, 1}}, {1, 2}, "rule 1: node 1 lists 2"},
        {"negative entry", {{'A', 1, 0}, {'b', 1, 1}}, {1, -1}, "rule 1: node 1 lists -1"},
        {"list runs past the entries",
         {{'A', 1, 0}, {'b', 2, 1}},
         {1, 0},
         "rule 1: the list of node 1 runs outside"},
        {"a reachable dead end without capitals", {{'A', 2, 0}, {'b', 1, 2}}, {0, 1, 1}, "rule 2"},
        {"a start that is never met again, with a capital after it", {{'b', 1, 0}, {'A', 1, 1}}, {1, 1}, ""},
        {"no capital at all", {{'a', 1, 0}, {'b', 1, 1}}, {1, 0}, "rule 2"},
        {"reachable NUL", {{'A', 1, 0}, {0, 1, 1}}, {1, 0}, "rule 3: node 1 is labelled NUL"},
    };
    for (const auto &c : cases) {
        const chain_table_image image = image_of(c.nodes, c.lists);
        const std::string answer = check_chain_rules(view_of(image));
        if (*c.broken == '\0')
            EXPECT_EQ(answer, "") << c.name;
        else
            EXPECT_TRUE(answer.starts_with(c.broken)) << c.name << ": " << answer;
        // chain-build checks and measures in one go: the same answer, and the same figures.
        chain_table_figures figures;
        EXPECT_EQ(check_and_measure_chain_table(view_of(image), figures), answer) << c.name;
        // The figures are compared for sound tables only; for a broken one only the answer counts.
        if (answer.empty()) {
            EXPECT_EQ(figures, measure_chain_table(view_of(image))) << c.name;
        }
    }
}

using successor_lists = std::vector<std::vector<std::int32_t>>;  // by node

// Nodes 0 to n - 1 in a ring, each node k followed by node k + step (mod n).
successor_lists ring(std::uint32_t n, std::uint32_t step)
{
    successor_lists s(n);
    // A step of n - 1 goes back by one: with n = 300, node 7 leads to (7 + 299) % 300 = 6, and
    // node 0 to 299.
    for (std::uint32_t k = 0; k < n; ++k)
        s[k] = {static_cast<std::int32_t>((k + step) % n)};
    return s;
}

// The ring with a way out, from its middle, to two nodes that never come back: the second leads to
// the first, which loops on itself.
successor_lists with_a_way_out(successor_lists s)
{
    // Taken before the two nodes are added, so n is the index of the first new node. With 300
    // nodes in the ring, node 150 also leads to 301, 301 leads to 300, and 300 leads to itself.
    const auto n = static_cast<std::int32_t>(s.size());
    s[s.size() / 2].push_back(n + 1);
    s.push_back({n});
    s.push_back({n});
    return s;
}

// Tables whose edges point backward, forward or anywhere, against a plain search over each.
TEST(CheckChainRules, ReachAsAPlainSearchDoesWhateverTheNumbering)
{
    constexpr std::uint32_t N = 300;
    const struct {
        const char *name;
        successor_lists successors;
        std::vector<std::uint32_t> capitals;
    } cases[] = {
        {"a ring pointing backward", ring(N, N - 1), {7}},
        {"a ring pointing backward, with a way out to a part that does not come back",
         with_a_way_out(ring(N, N - 1)),
         {7, N}},
        {"the same without a capital beyond the way out", with_a_way_out(ring(N, N - 1)), {7}},
        {"a ring pointing forward", ring(N, 1), {N - 1}},
        {"edges anywhere", [] {
             // The lambda is called on the spot to fill this case. Every node has one edge and
             // every third node a second, so the edges jump both up and down: node 0 leads to 3
             // and 5, node 99 to 96 and 92.
             successor_lists s(N);
             for (std::uint32_t k = 0; k < N; ++k) {
                 s[k] = {static_cast<std::int32_t>((k * 7 + 3) % N)};
                 if (k % 3 == 0)
                     s[k].push_back(static_cast<std::int32_t>((k * 13 + 5) % N));
             }
             return s;
         }(), {0, 41}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto count = static_cast<std::uint32_t>(c.successors.size());
        // A breadth-first search that knows nothing of the table format, so that it can serve as
        // the yardstick. The goal is tested on the starting node too: a capital counts as reaching
        // a capital without a step.
        auto plain_reach = [&](std::uint32_t from, auto is_goal) {
            std::vector<bool> seen(count, false);
            std::vector<std::uint32_t> queue{from};
            seen[from] = true;
            // The queue grows while it is read, so it is walked by index; push_back may move the
            // elements and would invalidate an iterator. Nodes are marked when queued, not when
            // read, so none enters twice and the search ends even on a loop.
            for (std::size_t at = 0; at < queue.size(); ++at) {
                if (is_goal(queue[at]))
                    return true;
                for (const std::int32_t to : c.successors[queue[at]])
                    if (!seen[static_cast<std::uint32_t>(to)]) {
                        seen[static_cast<std::uint32_t>(to)] = true;
                        queue.push_back(static_cast<std::uint32_t>(to));
                    }
            }
            return false;
        };
        auto is_capital = [&](std::uint32_t n) {
            return std::find(c.capitals.begin(), c.capitals.end(), n) != c.capitals.end();
        };
        std::uint32_t reachable = 0;
        bool comes_back = true, capitals_everywhere = true;
        for (std::uint32_t n = 0; n < count; ++n) {
            // Nodes that the start cannot reach are left out of all three answers, since rule 2
            // concerns only what node 0 reaches.
            if (!plain_reach(0, [&](std::uint32_t m) { return m == n; }))
                continue;
            ++reachable;
            // Node 0 reaches every node that gets this far, so if each of them also leads back to
            // node 0, they all reach one another. One that does not, such as the self-loop beyond
            // the way out, settles the answer as false.
            comes_back = comes_back && plain_reach(n, [](std::uint32_t m) { return m == 0; });
            capitals_everywhere = capitals_everywhere && plain_reach(n, is_capital);
        }

        std::vector<chain_node> nodes;
        std::vector<std::int32_t> lists;
        for (std::uint32_t n = 0; n < count; ++n) {
            // The size of lists is where this node's entries will begin, so the node is added
            // before its successors are appended.
            nodes.push_back({static_cast<std::uint8_t>(is_capital(n) ? 'A' : 'b'),
                             static_cast<std::uint32_t>(c.successors[n].size()),
                             static_cast<std::int32_t>(lists.size())});
            lists.insert(lists.end(), c.successors[n].begin(), c.successors[n].end());
        }
        const chain_table_image image = image_of(nodes, lists);
        const chain_table_figures figures = measure_chain_table(view_of(image));
        EXPECT_EQ(figures.reachable, reachable);
        EXPECT_EQ(figures.strongly_connected, comes_back);
        // The labels are only "A" and "b" and every list is valid, so rules 1 and 3 hold and rule
        // 2 alone decides the answer.
        EXPECT_EQ(check_chain_rules(view_of(image)), capitals_everywhere ? "" : "rule 2: some node that node 0 "
                                                                              "reaches can reach no capital letter");
    }
}

}  // namespace

namespace {

// chain-build run in this process, with its messages.
struct command_run {
    // Stays -1 until the command returns, so a run that never set it does not pass for status 0.
    int status = -1;
    std::string messages;
};

command_run chain_build_here(std::vector<std::string> words, const chain_build_walks &walks)
{
    // Done before the loop below takes pointers into the strings, since inserting may move them.
    words.insert(words.begin(), "chain-build");
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *messages = open_memstream(&text, &size);
    command_run result;
    result.status = chain_build_command(static_cast<int>(argv.size()), argv.data(), messages, walks);
    // open_memstream sets text and size reliably only on a flush or close, so the messages are
    // copied after this. The buffer was allocated by the C library and is released with free once
    // copied.
    std::fclose(messages);
    result.messages.assign(text, size);
    std::free(text);
    return result;
}

}  // namespace

TEST(ChainBuildCommand, SaysWhatAWalkThatMetNoCapitalMeans)
{
    // A writable array, not a pointer to a literal, because mkdtemp writes the folder's real name
    // over the X's.
    char folder[] = "/tmp/chain-build-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string corpus = std::string(folder) + "/rare.txt";
    std::FILE *file = std::fopen(corpus.c_str(), "wb");
    // One capital before a long run of a's, so a short walk is likely to stay in the run. Even at
    // order 1 the list of "a" has 3 + 30000 = 30003 entries, below the default limit of 32768, so
    // the build is not refused for its length.
    const std::string text = "Zaaa. " + std::string(30000, 'a');
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);

    // The second number is the length of the walk that counts capitals, as the messages show. It
    // is kept short so that the walk meets none; the factor in the warning is 4096 / 61, rounded
    // down to 67.
    const command_run run = chain_build_here({corpus, std::string(folder) + "/t.S"}, {REPLAY_STEP_BUDGET, 4096});
    EXPECT_EQ(run.status, 0) << run.messages;
    EXPECT_NE(run.messages.find("chain-build: steps per capital letter in a walk of 4096 steps: none met\n"),
              std::string::npos)
        << run.messages;
    EXPECT_NE(run.messages.find("chain-build: warning: capitals are rare in this table: a walk of 4096 steps met "
                                "none, against one every 61 steps in the default table, so the document will "
                                "take more than 67 times as long to write\n"),
              std::string::npos)
        << run.messages;
    std::filesystem::remove_all(folder);
}
