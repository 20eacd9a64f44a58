// The Windows builds (the win32 and win64 presets, which carry the default table), run under Wine
// where this machine can: a build that is missing, or whose Wine cannot run here, is skipped with
// the reason.
#include "program_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Both builds call the same C library's rand (RAND_MAX 32767), so they print the same document,
// another than glibc's and as fixed as it.
const char WINDOWS_DOCUMENT_SHA256[] = "4afb275b9c7a9644867604053b55d07c03d80b63da20b424eda794ff9b6b97ab";

struct windows_build {
    const char *preset;
    const char *wine;       // the loader for programs of this width
    std::uint16_t machine;  // the PE header's machine field
};

const windows_build BUILDS[] = {
    {"win32", "/usr/lib/wine/wine", 0x014C},    // Intel 386
    {"win64", "/usr/lib/wine/wine64", 0x8664},  // x86-64
};

fs::path build_dir(const windows_build &build)
{
    return fs::path(STATEGRAPH_SOURCE_DIR) / "build" / build.preset;
}

// A command line that runs one of the build's programs under Wine, in a prefix of the build's own.
std::string under_wine(const windows_build &build, const std::string &program,
                       const std::string &arguments = "")
{
    return "WINEDEBUG=-all WINEPREFIX='" + (build_dir(build) / "wine-prefix").string() + "' '" + build.wine +
           "' '" + (build_dir(build) / program).string() + "' " + arguments;
}

std::string without_cr_before_lf(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out.push_back(text[i]);
    return out;
}

class WindowsBuild : public testing::TestWithParam<windows_build> {
  protected:
    void SetUp() override
    {
        if (!fs::exists(build_dir(GetParam()) / "stategraph.exe"))
            GTEST_SKIP() << "no " << GetParam().preset
                         << " build (tools/setup --all; cmake --workflow --preset " << GetParam().preset
                         << ")";
    }

    bool wine_runs() { return run(std::string("'") + GetParam().wine + "' --version").status == 0; }

    const run_result &document()
    {
        if (printed.status < 0)
            printed = run(under_wine(GetParam(), "stategraph.exe"));
        return printed;
    }

    run_result printed;
};

TEST_P(WindowsBuild, IsAConsoleProgramForItsProcessor)
{
    const std::string exe = read_file(build_dir(GetParam()) / "stategraph.exe");
    ASSERT_GT(exe.size(), 0x100u);
    ASSERT_EQ(exe.substr(0, 2), "MZ");
    auto u16 = [&](std::size_t at) {
        return std::uint16_t(std::uint8_t(exe[at]) | std::uint8_t(exe[at + 1]) << 8);
    };
    const std::size_t pe = u16(0x3C);
    ASSERT_EQ(exe.substr(pe, 4), std::string("PE\0\0", 4));
    EXPECT_EQ(u16(pe + 4), GetParam().machine);
    const std::size_t optional_header = pe + 24;
    EXPECT_EQ(u16(optional_header + 68), 3) << "not a console program";
}

TEST_P(WindowsBuild, DocumentHasCrLfLineEndsAndTheSameStructure)
{
    if (!wine_runs())
        GTEST_SKIP() << GetParam().wine << " cannot run on this machine";
    ASSERT_EQ(document().status, 0) << document().err;
    const std::string unix_ends = without_cr_before_lf(document().out);
    EXPECT_EQ(unix_ends.find('\r'), std::string::npos) << "a CR that is not part of a CR LF";
    EXPECT_EQ(document().out.size() - unix_ends.size(), lines_of(unix_ends).size()) << "an LF without its CR";
    EXPECT_EQ(document_problem(unix_ends), "");
}

TEST_P(WindowsBuild, EveryRunPrintsTheSameBytesWhateverTheArguments)
{
    if (!wine_runs())
        GTEST_SKIP() << GetParam().wine << " cannot run on this machine";
    EXPECT_EQ(run(under_wine(GetParam(), "stategraph.exe", "--help /? '%s%n'")).out, document().out);
    const run_result inspect = run(under_wine(GetParam(), "chain-inspect.exe"));
    if (const std::string why = not_the_default_table(without_cr_before_lf(inspect.out)); !why.empty())
        GTEST_SKIP() << why;
    EXPECT_EQ(sha256_of(document().out), WINDOWS_DOCUMENT_SHA256);
}

TEST_P(WindowsBuild, InspectShowsTheTableOfTheLinuxBuild)
{
    if (!wine_runs())
        GTEST_SKIP() << GetParam().wine << " cannot run on this machine";
    const run_result windows = run(under_wine(GetParam(), "chain-inspect.exe"));
    ASSERT_EQ(windows.status, 0) << windows.err;
    const run_result linux_build = run("'" CHAIN_INSPECT "'");
    if (linux_build.out.substr(0, linux_build.out.find("nodes:")) !=
        without_cr_before_lf(windows.out).substr(0, without_cr_before_lf(windows.out).find("nodes:")))
        GTEST_SKIP() << "the Linux build carries another table (corpus or order) than the Windows build";
    EXPECT_EQ(without_cr_before_lf(windows.out), linux_build.out);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsBuild, testing::ValuesIn(BUILDS),
                         [](const testing::TestParamInfo<windows_build> &info) {
                             return std::string(info.param.preset);
                         });

}  // namespace
