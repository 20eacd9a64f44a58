/*
 * Words the complaints about a command line, parses numbers more strictly than the C library does,
 * and reports failures of standard output. The parsers return false for bad input and leave the
 * message to the caller.
 */
#include "command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::string refused_option(int returned, char *const argv[], const option *options)
{
    const std::string given = optind > 0 ? argv[optind - 1] : "";
    if (returned == ':')
        return "the option '" + given + "' takes a value";
    // A short option may stand in a cluster, so its letter comes from optopt and not from the
    // whole argument.
    if (!given.starts_with("--"))
        return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
    const std::string name = given.substr(2, given.find('=') - 2);
    // A known option without an argument is refused when it was given one, as in --writer=1.
    for (const option *known = options; known->name != nullptr; ++known)
        if (name == known->name && known->has_arg == no_argument)
            return "the option '--" + name + "' takes no value";
    return "unknown option '" + given + "'";
}

bool parse_whole_number(const char *text, std::uint64_t &value)
{
    // strtoull alone would skip leading spaces and accept a sign.
    if (*text < '0' || *text > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return *end == '\0' && errno != ERANGE;
}

bool parse_decimal(const char *text, double &value)
{
    std::size_t digits = 0, at = 0;
    for (; text[at] >= '0' && text[at] <= '9'; ++at)
        ++digits;
    // A digit is required on both sides of a point: ".5" fails here and "5." below, while "1.25"
    // gives 1 + 0.2 + 0.05.
    if (digits == 0)
        return false;
    double whole = 0;
    for (std::size_t i = 0; i < at; ++i)
        whole = whole * 10 + (text[i] - '0');
    double fraction = 0, unit = 1;
    if (text[at] == '.') {
        const std::size_t point = ++at;
        for (; text[at] >= '0' && text[at] <= '9'; ++at) {
            unit /= 10;
            fraction += (text[at] - '0') * unit;
        }
        if (at == point)
            return false;
    }
    if (text[at] != '\0')
        return false;
    value = whole + fraction;
    return true;
}

int usage_error(std::FILE *to, const char *program, const std::string &what, const char *usage)
{
    std::fprintf(to, "%s: %s\n%s", program, what.c_str(), usage);
    return EXIT_USAGE;
}

int print_on_stdout(const std::string &text, const char *program, std::FILE *errors)
{
    std::fputs(text.c_str(), stdout);
    // Output is buffered, so a failed write may show only at the flush.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(errors, "%s: cannot write to standard output: %s\n", program, std::strerror(errno));
        return EXIT_TROUBLE;
    }
    return 0;
}
