#include "sized_document.h"

#include "scale_random.h"
#include "sentence_pool.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Every line the document may hold, made once, line end included.
struct sized_document::lines {
    std::vector<std::string> labels, titles, texts, links;  // links[t] names state t
    std::size_t shortest_text = 0, shortest_link = 0, longest_link = 0;
    std::vector<std::uint64_t> room_after;  // room_after[k]: the smallest size of records k + 1 on
    std::uint64_t text_bytes = 0, link_bytes = 0;  // of all the texts, of all the links
};

namespace {

constexpr std::size_t BLOCK = std::size_t{1} << 20;

// floor(a * m / d), exact where a * m would pass 64 bits, for (d - 1) * m within them. The plan is
// made in integers alone, so that no platform's floating point (x87's wider one, say) can move it.
std::uint64_t times_over(std::uint64_t a, std::uint64_t m, std::uint64_t d)
{
    return a / d * m + a % d * m / d;
}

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
        if (made->links.back().size() > made->links[made->longest_link].size())
            made->longest_link = made->links.size() - 1;
        made->link_bytes += made->links.back().size();
    }
    for (const std::string &sentence : pool.sentences) {
        made->texts.push_back("|" + sentence + end);
        made->text_bytes += made->texts.back().size();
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
    for (std::size_t k = 0; k < SCALE_STATES && !out.failed(); ++k) {
        const bool last = k + 1 == SCALE_STATES;
        const std::uint64_t room =
            settings.size - written - l.room_after[k];  // never below the smallest record
        std::uint64_t target = room;
        if (!last) {
            // Records share what is left, some of them four times over, so that a large document
            // also holds records of thousands of lines.
            // An eighth of them four shares; the others from half a share to a whole one, by
            // thousandths.
            const std::uint64_t thousandths = random.below(1000);
            const std::uint64_t half_thousandths = thousandths < 125 ? 8000 : 1000 + thousandths;
            target = std::min<std::uint64_t>(room, times_over(room, half_thousandths, (SCALE_STATES - k) * 2000));
        }
        out.add(l.labels[k]);
        out.add(l.titles[k]);
        std::uint64_t used = l.labels[k].size() + l.titles[k].size();
        const std::uint64_t shortest_text = l.texts[l.shortest_text].size();
        // About as many links as texts, as in the program's document; planned first, as the text
        // lines that come before them fill the record up. A plan is not kept (a record can be a
        // few hundred gigabytes): it is drawn once to learn its size, and drawn again from the
        // same state of the random source to be written after the texts.
        // (The room over a mean text and a mean link: texts * states / (text bytes * states + link
        // bytes * texts).)
        const std::uint64_t texts = l.texts.size();
        const auto wanted_links = std::max<std::uint64_t>(
            1, times_over(target > used ? target - used : 0, texts * SCALE_STATES,
                          l.text_bytes * SCALE_STATES + l.link_bytes * texts));
        const auto plan_links = [&](scale_random &draws, std::uint64_t used_before, bool write_them) {
            std::uint64_t planned = used_before;
            for (std::uint64_t n = 0; n < wanted_links; ++n) {
                auto t = static_cast<std::size_t>(draws.below(SCALE_STATES));
                if (planned + l.links[t].size() + shortest_text > target) {
                    if (n > 0)
                        break;
                    t = l.shortest_link;
                }
                planned += l.links[t].size();
                if (write_them)
                    out.add(l.links[t]);
            }
            return planned;
        };
        if (wanted_links > BLOCK)
            out.flush();  // what is made goes out before a long plan is drawn
        const scale_random links_drawn_from = random;
        const std::uint64_t used_before_links = used;
        // A long plan (a record of gigabytes holds hundreds of millions of links) is not drawn
        // before the texts, which would keep the first text back for seconds or minutes. Where it
        // cannot be cut short by the record's end (every draw then taken as drawn), the texts' draws,
        // which follow the plan's, start from the source jumped ahead by the plan's draws; its bytes
        // are summed a few draws for each text written, and only needed whole once a text might
        // not fit beside the most the plan could take. The bytes are the same either way.
        const std::uint64_t most_planned = used + wanted_links * l.links[l.longest_link].size();
        std::optional<scale_random> after_plan;
        if (!last && wanted_links >= settings.jump_plans_from &&
            most_planned + l.texts[l.shortest_text].size() <= target)
            after_plan = random.after_draws(wanted_links);
        scale_random plan = random;
        std::uint64_t planned = used, plan_left = wanted_links;
        const auto go_on_with_plan = [&](std::uint64_t draws) {
            for (; plan_left > 0 && draws > 0; --plan_left, --draws)
                planned += l.links[static_cast<std::size_t>(plan.below(SCALE_STATES))].size();
        };
        if (after_plan) {
            random = *after_plan;
        } else {
            planned = plan_links(random, used, false);
            plan_left = 0;
        }
        std::uint64_t text_bytes = 0;
        for (bool first = true;; first = false) {
            auto text = static_cast<std::size_t>(random.below(l.texts.size()));
            go_on_with_plan(4);
            bool fits =
                (plan_left == 0 ? planned : most_planned) + text_bytes + l.texts[text].size() <= target;
            if (!fits && plan_left > 0) {
                go_on_with_plan(UINT64_MAX);
                fits = planned + text_bytes + l.texts[text].size() <= target;
            }
            if (!fits && first && !last)
                text = l.shortest_text;
            else if (!fits && !first && !last)
                break;
            out.add(l.texts[text]);
            text_bytes += l.texts[text].size();
            if (last ? written + planned + text_bytes >= settings.size : false)
                break;
        }
        go_on_with_plan(UINT64_MAX);
        used = planned + text_bytes;
        scale_random replay = links_drawn_from;
        plan_links(replay, used_before_links, true);
        written += used;
    }
    return out.flush();
}
