// What users get: cmake --install into a prefix, and the Debian package.
#include "program_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lists the files below a directory by their paths relative to it. They are sorted because a
// directory is walked in no fixed order, and the test compares the whole list. Directories
// themselves are left out.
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
    // The spaces in the name make each command below fail unless its path is quoted.
    const fs::path prefix = scratch_dir() / "prefix with space";
    const run_result installed =
        run("cmake --install " + shell_quoted(BINARY_DIR) + " --prefix " + shell_quoted(prefix.string()));
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    // The table tools serve those who build the program, and stay in the build tree.
    EXPECT_EQ(files_under(prefix),
              (std::vector<std::string>{"bin/stategraph",
                                        "bin/stategraph-box",
                                        "bin/stategraph-check",
                                        "bin/stategraph-conformance",
                                        "bin/stategraph-scale",
                                        "share/doc/stategraph/CHANGELOG.md",
                                        "share/doc/stategraph/README.md",
                                        "share/doc/stategraph/changelog.gz",
                                        "share/doc/stategraph/copyright",
                                        "share/doc/stategraph/docs/building.md",
                                        "share/doc/stategraph/docs/report.png",
                                        "share/doc/stategraph/docs/speed.md",
                                        "share/doc/stategraph/docs/table.md",
                                        "share/doc/stategraph/examples/read_stategraph.py",
                                        "share/doc/stategraph/examples/write_stategraph.py",
                                        "share/man/man1/stategraph-box.1.gz",
                                        "share/man/man1/stategraph-check.1.gz",
                                        "share/man/man1/stategraph-conformance.1.gz",
                                        "share/man/man1/stategraph-scale.1.gz",
                                        "share/man/man1/stategraph.1.gz",
                                        "share/man/man5/stategraph.5.gz"}));

    const run_result document = run(shell_quoted((prefix / "bin/stategraph").string()));
    EXPECT_EQ(document.status, 0);
    // The installed program has been stripped, so it is a different file from the one in the build
    // tree, and must still print the same bytes.
    EXPECT_EQ(document.out, run(shell_quoted(STATEGRAPH)).out);
    const run_result version = run(shell_quoted((prefix / "bin/stategraph-check").string()) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("stategraph-check ") + STATEGRAPH_VERSION + "\n");
    // Stripped of symbols and of the compiler's comments, as Debian strips its programs.
    for (const char *program : {"bin/stategraph", "bin/stategraph-box", "bin/stategraph-check",
                                "bin/stategraph-conformance", "bin/stategraph-scale"}) {
        // The sections are listed by readelf, and its status is asserted first: the empty output
        // of a failed run would hold neither name and so would pass for a stripped program.
        const run_result sections = run("readelf -S " + shell_quoted((prefix / program).string()));
        ASSERT_EQ(sections.status, 0) << sections.err;
        EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << program;
        EXPECT_EQ(sections.out.find(".comment"), std::string::npos) << program;
    }
    EXPECT_NE(
        read_file(prefix / "share/doc/stategraph/copyright").find("License: Expat\n Permission is hereby"),
        std::string::npos);

    // Every link of the installed README leads to an installed file.
    const fs::path docs = prefix / "share/doc/stategraph";
    const std::string readme = read_file(docs / "README.md");
    // The targets are looked up from the README's own directory, as a reader's browser would do
    // it.
    const std::vector<std::string> links = file_links_of(readme);
    for (const std::string &target : links)
        EXPECT_TRUE(fs::is_regular_file(docs / target)) << target;
    // A lower bound, because the loop above would pass with no links at all if the search for them
    // found nothing.
    EXPECT_GE(links.size(), 8u);
}

// Builds the packages of this build tree into `out`.
run_result pack(const fs::path &out)
{
    // The generators are quoted for the shell, to which a bare semicolon would end the command.
    // With -B the packages go to a directory of the caller's choice, so two runs can be kept apart
    // and compared.
    return run("cpack -G 'TGZ;DEB' --config " + shell_quoted(std::string(BINARY_DIR) + "/CPackConfig.cmake") +
               " -B " + shell_quoted(out.string()));
}

TEST(Package, TheDebianPackageHoldsTheProgramsWithItsVersionAndDependencies)
{
    // The shell's && gives a status other than 0 if either tool is absent. Both are needed:
    // dpkg-shlibdeps to work out the dependencies while packing, dpkg-deb to look into the result.
    if (run("command -v dpkg-deb && command -v dpkg-shlibdeps").status != 0)
        GTEST_SKIP() << "no dpkg-deb or dpkg-shlibdeps (package dpkg-dev)";
    const fs::path out = scratch_dir() / "packages";
    const run_result packed = pack(out);
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    // The file name is put together from the version and a fixed amd64, so this test, like the
    // Architecture field below, holds for that processor only.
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
    // The search starts at the Depends field, so a mention of libc6 earlier in the output does not
    // count.
    EXPECT_NE(info.out.find("libc6 (>= ", depends), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find(';'), std::string::npos) << "a CMake list leaked into a field:\n" << info.out;

    // The listing looks like that of tar -tv, and awk keeps its sixth column, the path. The
    // pipeline's status is that of sort, so a failure of dpkg-deb would show only as files not
    // found.
    const run_result listing =
        run("dpkg-deb -c " + shell_quoted(deb.string()) + " | awk '{print $6}' | sort");
    for (const char *file :
         {"./usr/bin/stategraph", "./usr/bin/stategraph-box", "./usr/bin/stategraph-check",
          "./usr/bin/stategraph-conformance", "./usr/bin/stategraph-scale",
          "./usr/share/man/man1/stategraph-scale.1.gz", "./usr/share/man/man1/stategraph.1.gz",
          "./usr/share/man/man5/stategraph.5.gz", "./usr/share/doc/stategraph/copyright",
          "./usr/share/doc/stategraph/changelog.gz"})
        EXPECT_NE(listing.out.find(std::string(file) + "\n"), std::string::npos) << file << " in\n"
                                                                                 << listing.out;
    // Each word is looked for anywhere in the listing, so a packaged file with "test" or "fuzz" in
    // any part of its path fails here, whatever it is for.
    for (const char *absent : {"test", "fuzz", "chain-build", "chain-inspect"})
        EXPECT_EQ(listing.out.find(absent), std::string::npos) << absent << " in\n" << listing.out;

    if (run("command -v lintian").status != 0) {
        std::cout << "lintian is not installed (tools/setup --all): the package's lint is not checked\n";
    } else if (!RELEASE_BUILD) {
        std::cout << "not a release build, which alone is hardened: the package's lint is not checked\n";
    } else {
        // Errors and warnings fail; so does any sign of a binary built without Debian's hardening.
        const run_result lint = run("lintian --info " + shell_quoted(deb.string()) + " 2>/dev/null");
        // The lines printed decide, not the exit status. A mention of hardening fails at any
        // severity, while other remarks below a warning are let through.
        for (const std::string &tag : lines_of(lint.out))
            EXPECT_TRUE(!tag.starts_with("E:") && !tag.starts_with("W:") &&
                        tag.find("hardening") == std::string::npos)
                << tag;
    }

    // Two package runs of one build give the same bytes, whatever the clock says between them.
    const fs::path again = scratch_dir() / "packages-again";
    // The second run goes to a directory of its own, so the first run's packages stay as they were
    // for the comparison.
    ASSERT_EQ(pack(again).status, 0);
    for (const auto &entry : fs::directory_iterator(out)) {
        // Passes over the directories that cpack leaves beside the packages as its working space.
        if (!entry.is_regular_file())
            continue;
        const fs::path name = entry.path().filename();
        // Comparing digests keeps a failure short: the message shows two hashes and not two whole
        // packages.
        EXPECT_EQ(sha256_of(read_file(entry.path())), sha256_of(read_file(again / name))) << name;
    }
}

TEST(ManPages, PassMandocAndGroffWithoutAWord)
{
    // Both tools are needed, as each page goes through the two of them.
    if (run("command -v mandoc && command -v groff").status != 0)
        GTEST_SKIP() << "no mandoc or groff (tools/setup --all)";
    const fs::path pages = fs::path(STATEGRAPH_SOURCE_DIR) / "man";
    // Counts the pages gone through, so that an empty or moved directory cannot pass. A new page
    // in the directory needs the number at the end of the test raised.
    std::size_t checked = 0;
    for (const auto &entry : fs::directory_iterator(pages)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".1" && extension != ".5")
            continue;
        ++checked;
        const std::string page = shell_quoted(entry.path().string());
        const run_result lint = run("mandoc -Tlint -W style " + page);
        // Both streams are joined and must be empty, so a mere style remark fails, whatever the
        // exit status.
        EXPECT_EQ(lint.out + lint.err, "") << page;
        // With -z groff formats the page but prints none of it, so what is left to appear is
        // warnings.
        const run_result typeset = run("groff -ww -z -t -man " + page);
        EXPECT_EQ(typeset.out + typeset.err, "") << page;
        // A request glued to the end of a text line is printed as words, which no checker flags.
        const run_result rendered = run("mandoc -T ascii " + page);
        // A dot, a macro's name and a word boundary: "end.PP" in the rendered page is found, while
        // "end.Put" is not. The text of a page must therefore not show such a request as an
        // example.
        const std::regex request_as_text(R"(\.(PP|TP|SH|SS|B|BR|IR|RB|BI|IB|nf|fi)\b)");
        for (const std::string &line : lines_of(rendered.out))
            EXPECT_FALSE(std::regex_search(line, request_as_text)) << page << ": " << line;
        // Every page names the installed ones in SEE ALSO, and says how it ends where it takes options.
        const std::string text = read_file(entry.path());
        for (const char *other : {"stategraph (1)", "stategraph-check (1)", "stategraph-conformance (1)",
                                  "stategraph-scale (1)", "stategraph (5)"}) {
            // Splits the entry into a file name: "stategraph-check (1)" gives "stategraph-check"
            // and "1", so its page is stategraph-check.1. The entry itself, with its space, is the
            // form that follows .BR in a page's source.
            const std::string name = std::string(other).substr(0, std::string(other).find(' '));
            const std::string section = std::string(other).substr(std::string(other).find('(') + 1, 1);
            // A page is not asked to refer to itself.
            if (entry.path().filename() != name + "." + section) {
                EXPECT_NE(text.find(".BR " + std::string(other)), std::string::npos)
                    << page << " lacks " << other;
            }
        }
        // Section 1 is for commands, which have an exit status and examples of use; the section 5
        // page describes a format and is not asked for them.
        if (extension == ".1") {
            EXPECT_NE(text.find(".SH EXIT STATUS"), std::string::npos) << page;
            EXPECT_NE(text.find(".SH EXAMPLES"), std::string::npos) << page;
        }
    }
    EXPECT_EQ(checked, 8u);
}

}  // namespace
