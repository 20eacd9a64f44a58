// The release as tools/release makes it into build/artifacts (tests/run makes it before the tests):
// every artifact of the one version, named in SHA256SUMS; the npm tarballs and the Linux wheel
// installed offline, as users install them, with the conformance suite run through each; and each
// platform's programs the same bytes in every package that carries them. Skipped, with the way to
// make it, where there is no release.
#include "npm_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string VERSION = STATEGRAPH_VERSION;
const fs::path ARTIFACTS = fs::path(STATEGRAPH_SOURCE_DIR) / "build/artifacts";
const std::string WHEEL = "stategraph-" + VERSION + "-py3-none-";

const std::vector<std::string> LINUX_PROGRAMS = {"stategraph", "stategraph-box", "stategraph-check",
                                                 "stategraph-conformance", "stategraph-scale"};
const std::vector<std::string> WINDOWS_PROGRAMS = {"stategraph-check.exe", "stategraph-conformance.exe",
                                                   "stategraph-scale.exe", "stategraph.exe"};

class Release : public testing::Test {
  protected:
    void SetUp() override
    {
        if (!fs::exists(ARTIFACTS / "SHA256SUMS"))
            GTEST_SKIP() << "no release in " << ARTIFACTS << " (tests/run makes it: tools/release build/artifacts)";
    }
};

// Whether one of `lines` is a closing line of a run in which every case passed.
bool all_passed(const std::string &out)
{
    const std::vector<std::string> lines = lines_of(out);
    return std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
        return std::regex_match(line, std::regex("[1-9][0-9]* passed, 0 failed"));
    });
}

// A folder of the running test's own.
fs::path test_folder(const std::string &name)
{
    const fs::path folder =
        scratch_dir() / testing::UnitTest::GetInstance()->current_test_info()->name() / name;
    fs::create_directories(folder);
    return folder;
}

// Unpacks an artifact into a new folder with the tool its kind is read with; returns the folder.
fs::path unpacked(const std::string &artifact)
{
    const fs::path folder = test_folder(artifact);
    const std::string from = shell_quoted((ARTIFACTS / artifact).string());
    const std::string into = shell_quoted(folder.string());
    const std::string command = artifact.ends_with(".tgz") ? "tar -xzf " + from + " -C " + into
                                : artifact.ends_with(".deb") ? "dpkg-deb -x " + from + " " + into
                                                             : python3() + " -m zipfile -e " + from + " " + into;
    const run_result done = run(command);
    EXPECT_EQ(done.status, 0) << command << "\n" << done.out << done.err;
    return folder;
}

TEST_F(Release, HoldsEveryArtifactOfTheOneVersionEachNamedInTheSums)
{
    const std::vector<std::string> expected = {
        "SHA256SUMS",
        "stategraph-" + VERSION + "-windows-i686.zip",
        "stategraph-" + VERSION + "-windows-x86_64.zip",
        WHEEL + "manylinux_2_17_aarch64.whl",
        WHEEL + "manylinux_2_17_x86_64.whl",
        WHEEL + "win_amd64.whl",
        "stategraph-" + VERSION + ".tgz",
        "stategraph-linux-arm64-" + VERSION + ".tgz",
        "stategraph-linux-x64-" + VERSION + ".tgz",
        "stategraph-win32-x64-" + VERSION + ".tgz",
        "stategraph_" + VERSION + "_amd64.deb",
    };
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(ARTIFACTS))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);

    std::vector<std::string> summed;
    for (const std::string &line : lines_of(read_file(ARTIFACTS / "SHA256SUMS"))) {
        ASSERT_GT(line.size(), 66u) << line;
        const std::string name = line.substr(66);
        EXPECT_EQ(line.substr(0, 66), sha256_of(read_file(ARTIFACTS / name)) + "  ") << name;
        summed.push_back(name);
    }
    sorted.erase(std::find(sorted.begin(), sorted.end(), "SHA256SUMS"));
    EXPECT_EQ(summed, sorted);

    // The version inside each kind of package is the build's too.
    const run_result deb = run("dpkg-deb -f " + shell_quoted((ARTIFACTS / expected.back()).string()) + " Version");
    EXPECT_EQ(deb.out, VERSION + "\n");
    for (const char *tarball : {"stategraph-", "stategraph-linux-x64-", "stategraph-win32-x64-"}) {
        const std::string json = read_file(unpacked(tarball + VERSION + ".tgz") / "package/package.json");
        EXPECT_NE(json.find("\"version\": \"" + VERSION + "\""), std::string::npos) << tarball << json;
    }
    const std::string metadata =
        read_file(unpacked(WHEEL + "manylinux_2_17_x86_64.whl") / ("stategraph-" + VERSION + ".dist-info/METADATA"));
    EXPECT_NE(metadata.find("\nVersion: " + VERSION + "\n"), std::string::npos) << metadata;
}

TEST_F(Release, TheNpmTarballsInstallOfflineAndTheSuitePassesThroughNpx)
{
    if (const std::string missing = npm_missing(); !missing.empty())
        GTEST_SKIP() << missing;
    unasked_registry registry;
    const npm_project project(test_folder("project"), registry.url());
    ASSERT_EQ(project.install({ARTIFACTS / ("stategraph-" + VERSION + ".tgz"),
                               ARTIFACTS / ("stategraph-linux-x64-" + VERSION + ".tgz")}),
              "");
    // Reader and runner both through npx, as a user's script has them.
    const run_result suite = project.run_here(
        "npx --no-install stategraph-conformance run --jobs \"$(nproc)\" -- npx --no-install stategraph-check");
    EXPECT_EQ(suite.status, 0) << suite.out << suite.err;
    EXPECT_TRUE(all_passed(suite.out)) << suite.out;
    for (const char *program : {"stategraph-check", "stategraph-conformance", "stategraph-scale"}) {
        const run_result version = project.run_here(std::string("npx --no-install ") + program + " --version");
        EXPECT_TRUE(version.out.starts_with(std::string(program) + " " + VERSION + "\n")) << version.out;
    }
    const run_result document = project.run_here("npx --no-install stategraph | sha256sum");
    EXPECT_EQ(document.out.substr(0, 64), GLIBC_DOCUMENT_SHA256);
    EXPECT_EQ(registry.connections_made(), 0);
}

TEST_F(Release, TheLinuxWheelInstallsOfflineAndTheSuitePassesFromTheEnvironment)
{
    const fs::path venv = test_folder("environment");
    const run_result created = run(python3() + " -m venv " + shell_quoted(venv.string()));
    if (created.status != 0 || !fs::exists(venv / "bin/pip"))
        GTEST_SKIP() << "python3 -m venv makes no environment with pip here: " << created.out << created.err;
    const bool no_network = run("unshare --net true").status == 0;
    const run_result installed =
        run(std::string(no_network ? "unshare --net " : "") + shell_quoted((venv / "bin/python").string()) +
            " -m pip --isolated --disable-pip-version-check --no-cache-dir install --no-index " +
            shell_quoted((ARTIFACTS / (WHEEL + "manylinux_2_17_x86_64.whl")).string()));
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    // By name, from the environment's bin on the PATH, as an activated environment has them.
    const std::string in_environment = "PATH=" + shell_quoted((venv / "bin").string()) + ":\"$PATH\" ";
    const run_result suite =
        run(in_environment + "stategraph-conformance run --jobs \"$(nproc)\" -- stategraph-check");
    EXPECT_EQ(suite.status, 0) << suite.out << suite.err;
    EXPECT_TRUE(all_passed(suite.out)) << suite.out;
    const run_result version = run(in_environment + "stategraph-check --version");
    EXPECT_TRUE(version.out.starts_with("stategraph-check " + VERSION + "\n")) << version.out;
    EXPECT_EQ(run(in_environment + "stategraph | sha256sum").out.substr(0, 64), GLIBC_DOCUMENT_SHA256);
}

// The npm package and the wheel of one platform carry the very same programs, static ones on Linux,
// and the Windows zip the same .exe files as both.
TEST_F(Release, EachPlatformsProgramsAreTheSameBytesInEveryPackage)
{
    const struct {
        const char *npm;
        const char *wheel;
        const char *zip;  // or ""
        const std::vector<std::string> &programs;
    } platforms[] = {
        {"linux-x64", "manylinux_2_17_x86_64", "", LINUX_PROGRAMS},
        {"linux-arm64", "manylinux_2_17_aarch64", "", LINUX_PROGRAMS},
        {"win32-x64", "win_amd64", "windows-x86_64", WINDOWS_PROGRAMS},
    };
    for (const auto &platform : platforms) {
        const fs::path npm = unpacked(std::string("stategraph-") + platform.npm + "-" + VERSION + ".tgz") / "package/bin";
        const fs::path wheel =
            unpacked(WHEEL + platform.wheel + ".whl") / ("stategraph-" + VERSION + ".data/scripts");
        const std::string zip_name = std::string("stategraph-") + VERSION + "-" + platform.zip;
        const fs::path zip = *platform.zip == '\0' ? fs::path() : unpacked(zip_name + ".zip") / zip_name / "bin";
        for (const std::string &program : platform.programs) {
            SCOPED_TRACE(std::string(platform.npm) + " " + program);
            const std::string bytes = read_file(npm / program);
            ASSERT_FALSE(bytes.empty());
            EXPECT_TRUE(bytes == read_file(wheel / program)) << "the wheel's differs";
            if (!zip.empty()) {
                EXPECT_TRUE(bytes == read_file(zip / program)) << "the zip's differs";
            } else {
                const run_result linked = run("ldd " + shell_quoted((npm / program).string()) + " 2>&1");
                EXPECT_NE(linked.out.find("not a dynamic executable"), std::string::npos) << linked.out;
            }
        }
    }
}

}  // namespace
