#include "sized_document.h"

#include "scale_random.h"
#include "sentence_pool.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Every line the document may hold, made once, line end included.
struct sized_document::lines {
    std::vector<std::string> labels, titles, texts, links;  // links[t] names state t
    std::size_t shortest_text = 0, shortest_link = 0;
    std::vector<std::uint64_t> room_after;  // room_after[k]: the smallest size of records k + 1 on
    double mean_text = 0, mean_link = 0;
};

namespace {

constexpr std::size_t BLOCK = std::size_t{1} << 20;

// The output in blocks: lines are copied in, and a full block goes to the sink.
class block_writer {
  public:
    explicit block_writer(const std::function<bool(std::string_view)> &to) : sink(to)
    {
        block.reserve(BLOCK);
    }
    void add(const std::string &line)
    {
        if (block.size() + line.size() > BLOCK)
            flush();
        block += line;
    }
    bool flush()
    {
        if (ok && !block.empty())
            ok = sink(block);
        block.clear();
        return ok;
    }
    bool failed() const { return !ok; }

  private:
    const std::function<bool(std::string_view)> &sink;
    std::string block;
    bool ok = true;
};

}  // namespace

sized_document::sized_document(const sized_document_settings &chosen) : settings(chosen), made(new lines)
{
    scale_random random(settings.seed);
    const sentence_pool pool = walk_sentence_pool(random);
    const std::string end = settings.crlf ? "\r\n" : "\n";
    for (int k = 0; k < SCALE_STATES; ++k) {
        made->labels.push_back(":st_" + std::to_string(k) + end);
        made->titles.push_back("$" + pool.titles[static_cast<std::size_t>(k)] + end);
        made->links.push_back(">" + pool.titles[static_cast<std::size_t>(k)] + ">st_" + std::to_string(k) +
                              end);
        if (made->links.back().size() < made->links[made->shortest_link].size())
            made->shortest_link = made->links.size() - 1;
        made->mean_link += double(made->links.back().size()) / SCALE_STATES;
    }
    for (const std::string &sentence : pool.sentences) {
        made->texts.push_back("|" + sentence + end);
        made->mean_text += double(made->texts.back().size()) / double(pool.sentences.size());
    }
    made->shortest_text = pool.shortest;
    made->room_after.assign(SCALE_STATES, 0);
    for (int k = SCALE_STATES - 1; k > 0; --k)
        made->room_after[static_cast<std::size_t>(k - 1)] =
            made->room_after[static_cast<std::size_t>(k)] + made->labels[static_cast<std::size_t>(k)].size() +
            made->titles[static_cast<std::size_t>(k)].size() + made->texts[made->shortest_text].size() +
            made->links[made->shortest_link].size();
}

sized_document::~sized_document()
{
    delete made;
}

std::uint64_t sized_document::smallest() const
{
    return made->room_after[0] + made->labels[0].size() + made->titles[0].size() +
           made->texts[made->shortest_text].size() + made->links[made->shortest_link].size();
}

bool sized_document::write(const std::function<bool(std::string_view)> &sink)
{
    // The records' choices come from a source of their own, after the text's.
    scale_random random(settings.seed ^ 0x5CA1E5CA1E5CA1E5u);
    block_writer out(sink);
    const lines &l = *made;
    std::uint64_t written = 0;
    std::vector<std::size_t> record_links;
    for (std::size_t k = 0; k < SCALE_STATES && !out.failed(); ++k) {
        const bool last = k + 1 == SCALE_STATES;
        const std::uint64_t room =
            settings.size - written - l.room_after[k];  // never below the smallest record
        std::uint64_t target = room;
        if (!last) {
            // Records share what is left, some of them four times over, so that a large document
            // also holds records of thousands of lines.
            const double share = double(room) / double(SCALE_STATES - k);
            const double u = double(random.below(1000)) / 1000;
            target = std::min<std::uint64_t>(
                room, static_cast<std::uint64_t>(share * (u < 0.125 ? 4.0 : 0.5 + u * 0.5)));
        }
        std::uint64_t used = l.labels[k].size() + l.titles[k].size();
        const std::uint64_t shortest_text = l.texts[l.shortest_text].size();
        // About as many links as texts, as in the program's document; planned first, as the text
        // lines that come before them fill the record up.
        record_links.clear();
        const auto wanted_links =
            std::max<std::uint64_t>(1, static_cast<std::uint64_t>(double(target > used ? target - used : 0) /
                                                                  (l.mean_text + l.mean_link)));
        for (std::uint64_t n = 0; n < wanted_links; ++n) {
            const auto t = static_cast<std::size_t>(random.below(SCALE_STATES));
            if (used + l.links[t].size() + shortest_text <= target)
                record_links.push_back(t);
            else if (record_links.empty())
                record_links.push_back(l.shortest_link);
            else
                break;
            used += l.links[record_links.back()].size();
        }
        out.add(l.labels[k]);
        out.add(l.titles[k]);
        for (bool first = true;; first = false) {
            auto text = static_cast<std::size_t>(random.below(l.texts.size()));
            const bool fits = used + l.texts[text].size() <= target;
            if (!fits && first && !last)
                text = l.shortest_text;
            else if (!fits && !first && !last)
                break;
            out.add(l.texts[text]);
            used += l.texts[text].size();
            if (last ? written + used >= settings.size : false)
                break;
        }
        for (std::size_t t : record_links)
            out.add(l.links[t]);
        written += used;
    }
    return out.flush();
}
