// The bench's plot as SVG written by hand: two panels of lines and points, text in the viewer's own
// sans-serif, nothing fetched and nothing run, so that a browser and an image viewer show it alike.
#include "report/bench_report.h"
#include "report/run_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr double WIDTH = 1000, HEIGHT = 470;
constexpr double PANEL_WIDTH = 400, PANEL_HEIGHT = 280, PANEL_TOP = 90;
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

std::string tick_label(double value, double step)
{
    char text[32];
    std::snprintf(text, sizeof text, step >= 1 ? "%.0f" : step >= 0.1 ? "%.1f" : "%.2f", value);
    return text;
}

// One panel: `value` of each program at each size, on a log axis of sizes and a linear one from 0.
std::string panel(int index, const char *id, const std::string &title, const std::string &unit,
                  const std::vector<bench_size> &sizes,
                  const std::function<double(const bench_size &, int)> &value)
{
    const double left = PANEL_LEFT[index], bottom = PANEL_TOP + PANEL_HEIGHT;
    std::uint64_t smallest = sizes.front().bytes, largest = sizes.front().bytes;
    double top = 0;
    for (const bench_size &size : sizes) {
        smallest = std::min(smallest, size.bytes);
        largest = std::max(largest, size.bytes);
        for (int p = 0; p < BENCH_PROGRAMS; ++p)
            top = std::max(top, value(size, p));
    }
    const double step = tick_step(top * 1.1);
    const double y_top = std::max(step, std::ceil(top * 1.1 / step) * step);
    const double x_low = std::log10(static_cast<double>(smallest) / 1.6);
    const double x_high = std::log10(static_cast<double>(largest) * 1.6);
    const auto x_of = [&](std::uint64_t bytes) {
        return left + (std::log10(static_cast<double>(bytes)) - x_low) / (x_high - x_low) * PANEL_WIDTH;
    };
    const auto y_of = [&](double v) { return bottom - v / y_top * PANEL_HEIGHT; };

    std::string svg = "<g id=\"" + std::string(id) + "\">\n";
    svg += text_at(left + PANEL_WIDTH / 2, PANEL_TOP - 12, title, "middle", " font-weight=\"bold\"");
    svg += "<rect x=\"" + number(left) + "\" y=\"" + number(PANEL_TOP) + "\" width=\"" + number(PANEL_WIDTH) +
           "\" height=\"" + number(PANEL_HEIGHT) + "\" fill=\"none\" stroke=\"#444\"/>\n";
    for (double v = 0; v <= y_top + step / 2; v += step) {
        svg += "<line x1=\"" + number(left) + "\" x2=\"" + number(left + PANEL_WIDTH) + "\" y1=\"" +
               number(y_of(v)) + "\" y2=\"" + number(y_of(v)) + "\" stroke=\"#ddd\"/>\n";
        svg += text_at(left - 6, y_of(v) + 4, tick_label(v, step), "end");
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
    // The reader drawn last, over the others where they meet.
    for (int p = BENCH_PROGRAMS - 1; p >= 0; --p) {
        std::string points;
        for (const bench_size *size : by_size)
            points += number(x_of(size->bytes)) + "," + number(y_of(value(*size, p))) + " ";
        svg += "<polyline fill=\"none\" stroke=\"" + std::string(COLOURS[p]) +
               "\" stroke-width=\"2\" points=\"" + points + "\"/>\n";
        for (const bench_size *size : by_size) {
            const double v = value(*size, p);
            svg += "<circle class=\"point\" data-program=\"" + std::string(BENCH_PROGRAM_NAMES[p]) +
                   "\" data-bytes=\"" + std::to_string(size->bytes) + "\" data-value=\"" + number(v) +
                   "\" cx=\"" + number(x_of(size->bytes)) + "\" cy=\"" + number(y_of(v)) +
                   "\" r=\"4\" fill=\"" + COLOURS[p] + "\"><title>" + BENCH_PROGRAM_NAMES[p] + ", " +
                   size_in_words(size->bytes) + ": " + number(v) + " " + xml_escaped(unit) +
                   "</title></circle>\n";
        }
    }
    return svg + "</g>\n";
}

}  // namespace

std::string bench_svg(const std::vector<bench_size> &sizes, const bench_verdicts &verdicts)
{
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      number(WIDTH) + "\" height=\"" + number(HEIGHT) + "\" viewBox=\"0 0 " + number(WIDTH) +
                      " " + number(HEIGHT) +
                      "\" font-family=\"sans-serif\" font-size=\"12\">\n"
                      "<title>The reader against the reference and the floor</title>\n"
                      "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += text_at(WIDTH / 2, 24, "memory " + verdicts.memory_words, "middle", " font-size=\"14\"");
    svg += text_at(WIDTH / 2, 44, "time " + verdicts.time_words, "middle", " font-size=\"14\"");
    svg += panel(0, "speed", "Speed", "MB/s (10^6 bytes a second)", sizes, [](const bench_size &size, int p) {
        return figures_of(size, static_cast<bench_program>(p)).median_mb_per_s;
    });
    svg += panel(1, "memory", "Peak memory", "MB (10^6 bytes)", sizes, [](const bench_size &size, int p) {
        return static_cast<double>(figures_of(size, static_cast<bench_program>(p)).peak_memory_bytes) / 1e6;
    });
    // The legend, under the panels.
    for (int p = 0; p < BENCH_PROGRAMS; ++p) {
        const double x = WIDTH / 2 - 180 + 140 * p, y = HEIGHT - 20;
        svg += "<rect x=\"" + number(x) + "\" y=\"" + number(y - 10) +
               "\" width=\"14\" height=\"10\" fill=\"" + COLOURS[p] + "\"/>\n";
        svg += text_at(x + 20, y, BENCH_PROGRAM_NAMES[p], "start");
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
