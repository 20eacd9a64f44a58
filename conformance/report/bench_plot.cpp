// The bench's plot as SVG written by hand: two panels of lines and points, text in the viewer's own
// sans-serif, nothing fetched and nothing run, so that a browser and an image viewer show it alike.
#include "report/bench_report.h"
#include "report/run_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr double WIDTH = 1000, HEIGHT = 480;
constexpr double PANEL_WIDTH = 400, PANEL_HEIGHT = 280, PANEL_TOP = 100;
constexpr double PANEL_LEFT[2] = {90, 580};
constexpr const char *COLOURS[BENCH_PROGRAMS] = {"#c0392b", "#2c6fbb", "#7f8c8d"};

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string text_at(double x, double y, const std::string &words, const char *anchor = "middle",
                    const char *more = "")
{
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\"" + more +
           ">" + xml_escaped(words) + "</text>\n";
}

// A tick step of 1, 2 or 5 times a power of ten that gives about five lines up to `top`.
double tick_step(double top)
{
    const double rough = std::max(top, 1e-9) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double step : {1.0, 2.0, 5.0, 10.0})
        if (step * power >= rough)
            return step * power;
    return 10 * power;
}

std::string decimal_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// What a panel draws of each program at each size: its value, and the spread of its runs around it.
struct plotted {
    double value = 0;
    double low = 0, high = 0;  // the spread; equal to value where there is none
};

// A value's height on the panel's axis: from 0 up, or (for speeds, which span decades between a
// reader and the floor) on a log scale, so that a gap of 2 times looks the same wherever it is.
struct value_axis {
    bool logarithmic = false;
    double low = 0, high = 1;  // in the axis's own units (log10 of the value where logarithmic)
    double position(double value) const
    {
        const double v = logarithmic ? std::log10(std::max(value, 1e-9)) : value;
        return (v - low) / (high - low);
    }
};

value_axis axis_for(double least, double most, bool logarithmic)
{
    value_axis axis;
    axis.logarithmic = logarithmic;
    if (logarithmic) {
        axis.low = std::floor(std::log10(std::max(least, 1e-6) / 1.2));
        axis.high = std::max(axis.low + 1, std::ceil(std::log10(std::max(most, 1e-6) * 1.2)));
    } else {
        const double step = tick_step(most * 1.1);
        axis.high = std::max(step, std::ceil(most * 1.1 / step) * step);
    }
    return axis;
}

// The axis's lines: each power of ten (with 2 and 5 times it where there are few), or 1-2-5 steps.
std::vector<double> ticks_of(const value_axis &axis)
{
    std::vector<double> ticks;
    if (!axis.logarithmic) {
        const double step = tick_step(axis.high / 1.1);
        for (double v = 0; v <= axis.high + step / 2; v += step)
            ticks.push_back(v);
        return ticks;
    }
    const bool few = axis.high - axis.low <= 2;
    for (double power = axis.low; power <= axis.high; ++power)
        for (double times : {1.0, 2.0, 5.0})
            if ((times == 1 || few) && power + std::log10(times) <= axis.high + 1e-9)
                ticks.push_back(times * std::pow(10.0, power));
    return ticks;
}

std::string tick_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, value >= 1 ? "%.0f" : value >= 0.1 ? "%.1f" : "%.2f", value);
    return text;
}

// One panel: each program at each size, on a log axis of sizes; `note`, where it gives words for a
// size, is written beside the reader's point there.
std::string panel(int index, const char *id, const std::string &title, const std::string &unit,
                  const std::vector<bench_size> &sizes, bool logarithmic,
                  const std::function<plotted(const bench_size &, int)> &figure,
                  const std::function<std::string(const bench_size &)> &note)
{
    const double left = PANEL_LEFT[index], bottom = PANEL_TOP + PANEL_HEIGHT;
    std::uint64_t smallest = sizes.front().bytes, largest = sizes.front().bytes;
    double least = 0, most = 0;
    bool first = true;
    for (const bench_size &size : sizes) {
        smallest = std::min(smallest, size.bytes);
        largest = std::max(largest, size.bytes);
        for (int p = 0; p < BENCH_PROGRAMS; ++p) {
            const plotted f = figure(size, p);
            least = first ? f.low : std::min(least, f.low);
            most = std::max(most, f.high);
            first = false;
        }
    }
    const value_axis axis = axis_for(least, most, logarithmic);
    const double x_low = std::log10(static_cast<double>(smallest) / 1.6);
    const double x_high = std::log10(static_cast<double>(largest) * 1.6);
    const auto x_of = [&](std::uint64_t bytes) {
        return left + (std::log10(static_cast<double>(bytes)) - x_low) / (x_high - x_low) * PANEL_WIDTH;
    };
    const auto y_of = [&](double v) { return bottom - axis.position(v) * PANEL_HEIGHT; };

    std::string svg = "<g id=\"" + std::string(id) + "\">\n";
    svg += text_at(left + PANEL_WIDTH / 2, PANEL_TOP - 12, title, "middle", " font-weight=\"bold\"");
    svg += "<rect x=\"" + number(left) + "\" y=\"" + number(PANEL_TOP) + "\" width=\"" + number(PANEL_WIDTH) +
           "\" height=\"" + number(PANEL_HEIGHT) + "\" fill=\"none\" stroke=\"#444\"/>\n";
    for (double v : ticks_of(axis)) {
        svg += "<line x1=\"" + number(left) + "\" x2=\"" + number(left + PANEL_WIDTH) + "\" y1=\"" +
               number(y_of(v)) + "\" y2=\"" + number(y_of(v)) + "\" stroke=\"#ddd\"/>\n";
        svg += text_at(left - 6, y_of(v) + 4, tick_text(v), "end");
    }
    for (const bench_size &size : sizes) {
        svg += "<line x1=\"" + number(x_of(size.bytes)) + "\" x2=\"" + number(x_of(size.bytes)) + "\" y1=\"" +
               number(PANEL_TOP) + "\" y2=\"" + number(bottom) + "\" stroke=\"#eee\"/>\n";
        svg += text_at(x_of(size.bytes), bottom + 18, size_in_words(size.bytes));
    }
    svg += text_at(left + PANEL_WIDTH / 2, bottom + 40, "document size (log scale)");
    svg += text_at(
        left - 58, PANEL_TOP + PANEL_HEIGHT / 2, unit, "middle",
        (" transform=\"rotate(-90 " + number(left - 58) + " " + number(PANEL_TOP + PANEL_HEIGHT / 2) + ")\"")
            .c_str());
    std::vector<const bench_size *> by_size;
    for (const bench_size &size : sizes)
        by_size.push_back(&size);
    std::sort(by_size.begin(), by_size.end(),
              [](const bench_size *a, const bench_size *b) { return a->bytes < b->bytes; });
    // The reader drawn last, over the others where they meet; the floor dashed, as a bound.
    for (int p = BENCH_PROGRAMS - 1; p >= 0; --p) {
        std::string points;
        for (const bench_size *size : by_size)
            points += number(x_of(size->bytes)) + "," + number(y_of(figure(*size, p).value)) + " ";
        svg += "<polyline fill=\"none\" stroke=\"" + std::string(COLOURS[p]) + "\" stroke-width=\"2\"" +
               (p == FLOOR ? " stroke-dasharray=\"6 4\"" : "") + " points=\"" + points + "\"/>\n";
        for (const bench_size *size : by_size) {
            const plotted f = figure(*size, p);
            const double x = x_of(size->bytes);
            if (f.high > f.low)
                svg += "<line class=\"spread\" x1=\"" + number(x) + "\" x2=\"" + number(x) + "\" y1=\"" +
                       number(y_of(f.low)) + "\" y2=\"" + number(y_of(f.high)) + "\" stroke=\"" + COLOURS[p] +
                       "\" stroke-width=\"6\" stroke-opacity=\"0.3\"/>\n";
            svg += "<circle class=\"point\" data-program=\"" + std::string(BENCH_PROGRAM_NAMES[p]) +
                   "\" data-bytes=\"" + std::to_string(size->bytes) + "\" data-value=\"" + number(f.value) +
                   "\" cx=\"" + number(x) + "\" cy=\"" + number(y_of(f.value)) + "\" r=\"4\" fill=\"" +
                   COLOURS[p] + "\"><title>" + BENCH_PROGRAM_NAMES[p] + ", " + size_in_words(size->bytes) +
                   ": " + number(f.value) + " " + xml_escaped(unit) + "</title></circle>\n";
            if (p == READER)
                if (const std::string words = note(*size); !words.empty())
                    svg += text_at(x + 8, y_of(f.value) - 8, words, "start", " font-size=\"11\"");
        }
    }
    return svg + "</g>\n";
}

}  // namespace

std::string bench_svg(const std::string &title, const std::vector<bench_size> &sizes,
                      const bench_verdicts &verdicts)
{
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      number(WIDTH) + "\" height=\"" + number(HEIGHT) + "\" viewBox=\"0 0 " + number(WIDTH) +
                      " " + number(HEIGHT) +
                      "\" font-family=\"sans-serif\" font-size=\"12\">\n"
                      "<title>" +
                      xml_escaped(title) +
                      "</title>\n"
                      "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += text_at(WIDTH / 2, 22, title, "middle", " font-size=\"14\" font-weight=\"bold\"");
    svg += text_at(WIDTH / 2, 42, "memory " + verdicts.memory_words, "middle", " font-size=\"13\"");
    svg += text_at(WIDTH / 2, 60, "time " + verdicts.time_words, "middle", " font-size=\"13\"");
    svg += panel(
        0, "speed", "Speed (the reader's time as a ratio to the reference's)",
        "MB/s (10^6 bytes a second, log scale)", sizes, true,
        [](const bench_size &size, int p) {
            const program_figures f = figures_of(size, static_cast<bench_program>(p));
            return plotted{f.median_mb_per_s, f.slowest_mb_per_s, f.fastest_mb_per_s};
        },
        [](const bench_size &size) { return decimal_text(median_ratio(size, REFERENCE)) + "x"; });
    svg += panel(
        1, "memory", "Peak memory", "MB (10^6 bytes)", sizes, false,
        [](const bench_size &size, int p) {
            const double peak =
                static_cast<double>(figures_of(size, static_cast<bench_program>(p)).peak_memory_bytes) / 1e6;
            return plotted{peak, peak, peak};
        },
        [](const bench_size &) { return std::string(); });
    // The legend, under the panels.
    static const char *const LEGEND[BENCH_PROGRAMS] = {"reader", "reference (stategraph-check)",
                                                       "floor (reads its input, nothing else)"};
    for (int p = 0; p < BENCH_PROGRAMS; ++p) {
        const double x = WIDTH / 2 - 330 + 220 * p, y = HEIGHT - 20;
        svg += "<rect x=\"" + number(x) + "\" y=\"" + number(y - 10) +
               "\" width=\"14\" height=\"10\" fill=\"" + COLOURS[p] + "\"/>\n";
        svg += text_at(x + 20, y, LEGEND[p], "start");
    }
    return svg + "</svg>\n";
}

std::string bench_stopped_svg(const std::string &why)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           number(WIDTH) +
           "\" height=\"80\" font-family=\"sans-serif\" font-size=\"14\">\n"
           "<title>No figures: the bench did not end</title>\n"
           "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n" +
           text_at(WIDTH / 2, 44, why, "middle") + "</svg>\n";
}

std::string bench_title(const std::vector<std::string> &reader, const std::string &suite_version,
                        const std::string &platform, const std::string &date)
{
    std::string words;
    for (const std::string &word : reader)
        words += (words.empty() ? "" : " ") + word;
    if (words.size() > 60)
        words = words.substr(0, 57) + "...";
    return words + " (stategraph-conformance " + suite_version + ", " + platform + ", " + date + ")";
}
