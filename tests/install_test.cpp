// What users get: cmake --install into a prefix, and the Debian package.
#include "program_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> files_under(const fs::path &root)
{
    std::vector<std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Install, PutsTheProgramsManPagesAndDocumentsInPlaceAndNothingElse)
{
    const fs::path prefix = scratch_dir() / "prefix with space";
    const run_result installed =
        run("cmake --install " + shell_quoted(BINARY_DIR) + " --prefix " + shell_quoted(prefix.string()));
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    EXPECT_EQ(files_under(prefix),
              (std::vector<std::string>{"bin/chain-build", "bin/chain-inspect", "bin/stategraph",
                                        "bin/stategraph-check", "share/doc/stategraph/CHANGELOG.md",
                                        "share/doc/stategraph/LICENSE", "share/doc/stategraph/README.md",
                                        "share/man/man1/chain-build.1", "share/man/man1/chain-inspect.1",
                                        "share/man/man1/stategraph-check.1", "share/man/man1/stategraph.1"}));

    const run_result document = run(shell_quoted((prefix / "bin/stategraph").string()));
    EXPECT_EQ(document.status, 0);
    EXPECT_EQ(document.out, run(shell_quoted(STATEGRAPH)).out);
    for (const char *tool : {"chain-build", "chain-inspect", "stategraph-check"}) {
        const run_result version = run(shell_quoted((prefix / "bin" / tool).string()) + " --version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(tool) + " " + STATEGRAPH_VERSION + "\n");
    }
}

TEST(Package, TheDebianPackageHoldsTheProgramsWithItsVersionAndDependencies)
{
    if (run("command -v dpkg-deb && command -v dpkg-shlibdeps").status != 0)
        GTEST_SKIP() << "no dpkg-deb or dpkg-shlibdeps (package dpkg-dev)";
    const fs::path out = scratch_dir() / "packages";
    const run_result packed =
        run("cpack -G DEB --config " + shell_quoted(std::string(BINARY_DIR) + "/CPackConfig.cmake") + " -B " +
            shell_quoted(out.string()));
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    const fs::path deb = out / ("stategraph_" + std::string(STATEGRAPH_VERSION) + "_amd64.deb");
    ASSERT_TRUE(fs::exists(deb)) << packed.out;

    const run_result info = run("dpkg-deb -I " + shell_quoted(deb.string()));
    ASSERT_EQ(info.status, 0) << info.err;
    for (const std::string &field : std::vector<std::string>{
             "Package: stategraph\n", "Version: " + std::string(STATEGRAPH_VERSION) + "\n",
             "Architecture: amd64\n", "Maintainer: The stategraph developers", "Description: "})
        EXPECT_NE(info.out.find(field), std::string::npos) << field << " in\n" << info.out;
    // Read off the binaries, not written by hand.
    const std::size_t depends = info.out.find("Depends: ");
    ASSERT_NE(depends, std::string::npos) << info.out;
    EXPECT_NE(info.out.find("libc6 (>= ", depends), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find(';'), std::string::npos) << "a CMake list leaked into a field:\n" << info.out;

    const run_result listing =
        run("dpkg-deb -c " + shell_quoted(deb.string()) + " | awk '{print $6}' | sort");
    for (const char *file : {"./usr/bin/stategraph", "./usr/bin/stategraph-check", "./usr/bin/chain-build",
                             "./usr/bin/chain-inspect", "./usr/share/man/man1/stategraph.1",
                             "./usr/share/doc/stategraph/LICENSE"})
        EXPECT_NE(listing.out.find(std::string(file) + "\n"), std::string::npos) << file << " in\n"
                                                                                 << listing.out;
    EXPECT_EQ(listing.out.find("test"), std::string::npos) << listing.out;
    EXPECT_EQ(listing.out.find("fuzz"), std::string::npos) << listing.out;
}

}  // namespace
