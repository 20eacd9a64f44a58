#include "report/html_report.h"

#include "report/html_text.h"
#include "report/report_grid.h"

#include <array>
#include <set>

namespace {

// The outcomes' colours, in cell_outcome's order: far apart in hue, and most of them in lightness
// too, so that a colour-blind reader can tell most of them apart; the cells say their words anyway.
constexpr const char *OUTCOME_COLOURS[CELL_OUTCOMES] = {
    "#3cb44b",  // pass
    "#e6194b",  // fail
    "#911eb4",  // crash
    "#f58231",  // timeout
    "#ffe119",  // expected failure
    "#4363d8",  // unexpected pass
    "#bbbbbb",  // skipped
    "#ffffff",  // not in this run
};
constexpr std::size_t LONGEST_SHOWN_LINE = 160;  // bytes of an excerpt's line; the rest is cut
constexpr std::size_t LINE_NUMBER_WIDTH = 6;     // the margin of an excerpt's line numbers

// Every load forbidden; the page's own <style> alone allowed.
constexpr char CONTENT_POLICY[] = "default-src 'none'; style-src 'unsafe-inline'";

// The page's one style sheet, inline, as its policy allows: the outcomes' colours, and the box that
// hides the groups where the runs agree.
std::string style_sheet()
{
    std::string css =
        "body{font-family:sans-serif;font-size:14px;margin:1em;color:#111;background:#fff}\n"
        "table{border-collapse:collapse;margin:0.5em 0}\n"
        "th,td{border:1px solid #999;padding:2px 6px;vertical-align:top;text-align:left}\n"
        "table.grid td.cell{min-width:7em;-webkit-print-color-adjust:exact;print-color-adjust:exact}\n"
        "table.grid tbody th.name{font-family:monospace;font-weight:normal;white-space:nowrap}\n"
        "tr.group-head th{background:#eee;font-weight:normal}\n"
        "pre{margin:0;font-size:12px}\n"
        "summary{white-space:nowrap}\n"
        "mark{background:#fde68a}\n"
        "div.message{font-family:monospace;white-space:pre-wrap;max-width:40em}\n"
        "span.swatch{-webkit-print-color-adjust:exact;print-color-adjust:exact;display:inline-block;width:"
        "1em;height:1em;border:1px solid #999;vertical-align:middle;"
        "margin:0 0.3em 0 1em}\n"
        "#differing:checked~table.grid tbody.agree{display:none}\n";
    for (std::size_t o = 0; o < CELL_OUTCOMES; ++o)
        css += std::string(".") + outcome_word(static_cast<cell_outcome>(o)) +
               "{background:" + OUTCOME_COLOURS[o] + "}\n";
    return css;
}

// A reader's words as one line, for a heading.
std::string words_of(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// "3 cases".
std::string counted(std::size_t count, const char *what)
{
    return std::to_string(count) + " " + what;
}

// "12 pass, 3 fail": the outcomes a run has, in the legend's order.
std::string totals_of(const kept_run &run)
{
    std::array<std::size_t, CELL_OUTCOMES> counts{};
    for (const kept_result &c : run.cases)
        ++counts[static_cast<std::size_t>(cell_outcome_of(c))];
    std::string text;
    for (std::size_t o = 0; o < CELL_OUTCOMES; ++o)
        if (counts[o] != 0)
            text +=
                (text.empty() ? "" : ", ") + counted(counts[o], outcome_words(static_cast<cell_outcome>(o)));
    return text.empty() ? "no cases" : text;
}

// The runs' table: a column a run, a row for each thing that describes it.
std::string runs_table(const report_page &page)
{
    std::string html = "<table class=\"runs\">\n<thead><tr><th></th>";
    for (const std::string &heading : page.headings)
        html += "<th>" + html_escaped(heading) + "</th>";
    html += "</tr></thead>\n<tbody>\n";
    const std::pair<const char *, std::string (*)(const kept_run &)> facts[] = {
        {"reader", [](const kept_run &r) { return words_of(r.reader) + (r.writer ? " (a writer)" : ""); }},
        {"suite", [](const kept_run &r) { return r.suite_version; }},
        {"checks", checks_in_words},
        {"date", [](const kept_run &r) { return r.date; }},
        {"platform", [](const kept_run &r) { return r.platform; }},
        {"box", [](const kept_run &r) { return r.box.empty() ? std::string("not said") : r.box; }},
        {"totals", totals_of},
    };
    for (const auto &[name, fact] : facts) {
        html += std::string("<tr><th>") + name + "</th>";
        for (const kept_run *run : page.runs)
            html += "<td>" + html_escaped(fact(*run)) + "</td>";
        html += "</tr>\n";
    }
    return html + "</tbody>\n</table>\n";
}

// A swatch and its words for every outcome, those that no run has included, so that pages compare.
std::string legend()
{
    std::string html = "<p class=\"legend\">";
    for (std::size_t o = 0; o < CELL_OUTCOMES; ++o) {
        const auto outcome = static_cast<cell_outcome>(o);
        html += std::string("<span class=\"swatch ") + outcome_word(outcome) + "\"></span>" +
                outcome_words(outcome);
    }
    return html + "</p>\n";
}

// A run's cell of a case: its outcome's colour and words, opening to the message where there is one.
std::string cell(const kept_result *result, cell_outcome outcome)
{
    std::string html = std::string("<td class=\"cell ") + outcome_word(outcome) + "\">";
    if (result == nullptr)
        return html + outcome_words(outcome) + "</td>";
    std::string detail = result->message;
    if (!result->crash.empty() && detail.find(result->crash) == std::string::npos)
        detail += (detail.empty() ? "" : "; ") + result->crash;
    if (result->line != 0)
        detail += (detail.empty() ? "" : "; ") + std::string("named line ") + std::to_string(result->line);
    if (detail.empty())
        return html + outcome_words(outcome) + "</td>";
    return html + "<details><summary>" + outcome_words(outcome) + "</summary><div class=\"message\">" +
           html_escaped(detail) + "</div></details></td>";
}

// The last cell of a case: what the reference says of it, and for an invalid one the lines around
// the line it names.
std::string excerpt_cell(const report_page &page, const grid_row &row)
{
    const auto excerpt = page.excerpts.find(row.name);
    if (excerpt != page.excerpts.end()) {
        const case_excerpt &e = excerpt->second;
        std::string html = "<td class=\"expected\"><details><summary>refuse: " + html_escaped(e.rule) +
                           ", line " + std::to_string(e.line) + "</summary><div class=\"message\">" +
                           html_escaped(e.what) + "</div><pre>";
        for (std::size_t i = 0; i < e.lines.size(); ++i) {
            const std::uint64_t number = e.first_line + i;
            std::string shown = visible_bytes(e.lines[i].substr(0, LONGEST_SHOWN_LINE));
            if (e.lines[i].size() > LONGEST_SHOWN_LINE)
                shown += " ...";
            std::string margin = std::to_string(number);
            margin.insert(0, margin.size() < LINE_NUMBER_WIDTH ? LINE_NUMBER_WIDTH - margin.size() : 0, ' ');
            const std::string line = margin + "  " + html_escaped(shown);
            html += number == e.line ? "<mark>" + line + "</mark>\n" : line + "\n";
        }
        return html + "</pre></details></td>";
    }
    const auto valid = page.valid.find(row.name);
    if (valid != page.valid.end() && valid->second)
        return "<td class=\"expected\">accept</td>";
    return "<td class=\"expected\"></td>";  // a case the suite does not hold: its name and cells say all
}

// "2 cases: pass / fail".
std::string group_heading(const grid_group &group)
{
    std::string words;
    for (const cell_outcome outcome : group.outcomes)
        words += (words.empty() ? "" : " / ") + std::string(outcome_words(outcome));
    return counted(group.rows.size(), group.rows.size() == 1 ? "case" : "cases") + ": " + words;
}

// The grid: a column a run between the case's name and the reference's answer, a part a group, the
// totals at its foot.
std::string grid_table(const report_page &page, const std::vector<grid_group> &groups)
{
    const std::string columns = std::to_string(page.runs.size() + 2);
    std::string html = "<table class=\"grid\">\n<thead><tr><th>case</th>";
    for (const std::string &heading : page.headings)
        html += "<th>" + html_escaped(heading) + "</th>";
    html += "<th>the reference</th></tr></thead>\n";
    for (const grid_group &group : groups) {
        html += std::string("<tbody class=\"") + (group.differs_or_fails ? "differ" : "agree") +
                "\">\n<tr class=\"group-head\"><th colspan=\"" + columns + "\">" +
                html_escaped(group_heading(group)) + "</th></tr>\n";
        for (const grid_row &row : group.rows) {
            html += "<tr class=\"case\"><th class=\"name\">" + html_escaped(row.name) + "</th>";
            for (std::size_t column = 0; column < row.cells.size(); ++column)
                html += cell(row.cells[column], row.outcomes[column]);
            html += excerpt_cell(page, row) + "</tr>\n";
        }
        html += "</tbody>\n";
    }
    html += "<tfoot><tr class=\"totals\"><th>totals</th>";
    for (const kept_run *run : page.runs)
        html += "<td>" + html_escaped(totals_of(*run)) + "</td>";
    return html + "<td></td></tr></tfoot>\n</table>\n";
}

// The plot as the page's own element: no XML declaration, and no namespace's name, which is a URL
// and which HTML's parser gives an <svg> element anyway.
std::string inline_svg(std::string svg)
{
    if (svg.compare(0, 5, "<?xml") == 0)
        svg.erase(0, svg.find('\n') + 1);
    const std::string name_space = " xmlns=\"http://www.w3.org/2000/svg\"";
    if (const std::size_t at = svg.find(name_space); at != std::string::npos)
        svg.erase(at, name_space.size());
    return svg;
}

}  // namespace

std::vector<std::string> column_headings(const std::vector<const kept_run *> &runs,
                                         const std::vector<std::string> &labels)
{
    std::vector<std::string> headings;
    for (std::size_t i = 0; i < runs.size(); ++i)
        headings.push_back(i < labels.size() && !labels[i].empty() ? labels[i] : words_of(runs[i]->reader));
    const auto told_apart = [&headings] {
        return std::set<std::string>(headings.begin(), headings.end()).size() == headings.size();
    };
    if (told_apart())
        return headings;
    std::multiset<std::string> seen(headings.begin(), headings.end());
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (seen.count(headings[i]) > 1)
            headings[i] += " (" + runs[i]->date + ")";
    if (told_apart())
        return headings;
    seen = std::multiset<std::string>(headings.begin(), headings.end());
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (seen.count(headings[i]) > 1)
            headings[i] += " #" + std::to_string(i + 1);
    return headings;
}

std::string html_report(const report_page &page)
{
    const std::vector<grid_group> groups = grid_groups(page.runs);
    std::size_t cases = 0, differing = 0;
    for (const grid_group &group : groups) {
        cases += group.rows.size();
        if (group.differs_or_fails)
            differing += group.rows.size();
    }
    const std::string title = page.runs.size() == 1
                                  ? "Conformance of " + page.headings[0]
                                  : "Conformance of " + std::to_string(page.runs.size()) + " runs";
    std::string html = std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                                   "<meta http-equiv=\"Content-Security-Policy\" content=\"") +
                       CONTENT_POLICY + "\">\n<title>" + html_escaped(title) + "</title>\n<style>\n" +
                       style_sheet() + "</style>\n</head>\n<body>\n<h1>" + html_escaped(title) + "</h1>\n";
    html += "<p>" + counted(cases, "cases") + "; " +
            counted(differing, "where the runs differ or one fails") +
            ". A cell's outcome opens to its message; the last column opens to what the reference says of an "
            "invalid case, and the document's lines around the line it names.</p>\n";
    html += runs_table(page) + legend();
    html +=
        "<input type=\"checkbox\" id=\"differing\"><label for=\"differing\"> only the cases where the runs "
        "differ or one fails</label>\n";
    html += grid_table(page, groups);
    if (!page.benches.empty())
        html += "<h2>Speed and memory</h2>\n";
    for (const bench_section &bench : page.benches)
        html += "<h3>" + html_escaped(bench.heading) + "</h3>\n<pre>" + html_escaped(bench.table) +
                "</pre>\n" + inline_svg(bench.svg);
    return html + "</body>\n</html>\n";
}
