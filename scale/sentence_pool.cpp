#include "sentence_pool.h"

#include "chain_step.h"

namespace {

// The compiled chain's walk, as the readers take it, drawing from the document's own source. The
// table's numbering differs between targets but not the order of a node's list, so the bytes it
// yields for given draws are the same on every target.
struct pool_walk {
    scale_random &random;
    std::int32_t cursor = 0;

    unsigned char next_char()
    {
        cursor = chain_step(chain_nodes, chain_lists, cursor, [this] { return random.next() >> 33; });
        return chain_node_at(chain_nodes, static_cast<std::uint32_t>(cursor)).label;
    }
};

}  // namespace

sentence_pool walk_sentence_pool(scale_random &random)
{
    pool_walk walk{random};
    sentence_pool pool;
    char title[TITLE_SIZE];
    for (int k = 0; k < SCALE_STATES; ++k) {
        read_title(walk, title);
        pool.titles.emplace_back(title);
    }
    char sentence[SENTENCE_SIZE];
    for (std::size_t i = 0; i < POOL_SENTENCES; ++i) {
        read_sentence(walk, sentence);
        pool.sentences.emplace_back(sentence);
        if (pool.sentences.back().size() < pool.sentences[pool.shortest].size())
            pool.shortest = i;
    }
    return pool;
}
