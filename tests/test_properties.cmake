# Read by ctest after the discovered tests are defined (tests/CMakeLists.txt adds it to
# TEST_INCLUDE_FILES last), to give single tests what gtest_discover_tests can only give a whole
# executable's. A name here that no longer matches a test changes nothing but the run's length (or,
# for the label below, which run has it).

# These run no code of the build they belong to: they build the sources in trees of their own with
# their own flags, package the build tree's files with cpack and dpkg, or read the man pages' sources.
# Under the sanitizers they would do the very same work a second time, so tests/run leaves them out
# of the sanitizer build's run (--label-exclude) and runs them in the optimised build's.
set_tests_properties("TableBuild.HostilePathsReachEveryCommandAsOneLiteralArgument"
                     "TableBuild.TheDefaultCorpusTarballOnDiskBuildsThePinnedDocumentWithoutTheNetwork"
                     "Package.TheDebianPackageHoldsTheProgramsWithItsVersionAndDependencies"
                     "ManPages.PassMandocAndGroffWithoutAWord"
                     "CorpusFetch.AFailedFetchShowsNpmsOwnReasonAndTheWaysOut"
                     PROPERTIES LABELS runs_no_code_of_this_build)
# The wheel's tests but the one that runs the programs from the environment pip installed them in:
# they zip the installed files and read the zip back, or zip the Windows build's.
set_tests_properties("Wheel.HoldsTheProgramsAndWhatPipReadsWithARecordThatMatchesEveryEntry"
                     "Wheel.TheRecordCheckFindsAnEntryChangedOrAddedAfterTheRecord"
                     "Wheel.TheWindowsWheelHoldsTheFourProgramsAndPipHereRefusesIt"
                     "Wheel.TwoRunsGiveTheSameBytesAndSourceDateEpochGivesEveryEntrysDate"
                     "Wheel.ReplacesWhatStandsUnderItsNameWithoutWritingThroughALink"
                     "Wheel.AStopSignalWhileTheWheelIsWrittenLeavesNoFileBehind"
                     "Wheel.BadArgumentsAreRefusedWithTheirReasonAndLeaveNothingBehind"
                     PROPERTIES LABELS runs_no_code_of_this_build)
# (So do the tests of the static and arm64 builds' programs, every one: tests/CMakeLists.txt labels
# them.)

# ctest starts the tests of most COST first: the longest, which would otherwise end a parallel run
# alone, start as soon as what they need is up. First the Wine servers (Windows/WineServers.Start,
# COST 1500), then the 32-bit Windows suite, the longest test, as soon as they are up.
set_tests_properties("Windows/WindowsBuild.ConformanceSuitePassesTheCheckerWithTheSummaryOfLinux/win32"
                     PROPERTIES COST 1300)
# These build the program in a tree of their own. Each takes one of ctest's places although its make
# runs two compilers: a third of its time is configuring and steps of one process, and a test that
# waited for both processors to be free started last, with one of them idle for most of its time.
set_tests_properties("TableBuild.HostilePathsReachEveryCommandAsOneLiteralArgument"
                     "TableBuild.TheDefaultCorpusTarballOnDiskBuildsThePinnedDocumentWithoutTheNetwork"
                     PROPERTIES COST 1200)
set_tests_properties("Conformance/ReadersPassEveryCase.TheReferenceReaderAndTheExampleReader/ExampleReaderJsonAndLines"
                     PROPERTIES COST 500)
# The arm64 programs under emulation: every case read by both checkers (some 26 s beside the other
# tests on 15 processors), and the suite and the two box tables (some 9 s each).
set_tests_properties("Arm64Build.WritesAndReadsEveryCaseAsThisBuildDoes" PROPERTIES COST 300)
set_tests_properties("Arm64Build.ConformanceSuitePassesTheArmCheckerWithTheSummaryOfThisBuild"
                     "Arm64Build.TheBoxUnderEmulationKeepsEachVerdictAndEndsWhatItReachesAsRoot"
                     "Arm64Build.TheBoxUnderEmulationKeepsEachVerdictAndEndsWhatItReachesAsAnUnprivilegedUser"
                     PROPERTIES COST 100)

# The 64-bit runs of the conformance runner under Wine take turns. They start many Windows processes
# each, and two of them at once in the one prefix once made Wine's CreateProcessW fail with "Internal
# error". And the killed runner's test tells the folder that its runner left from those of other runs
# by what was there before it started, so no other run may start or end in the prefix meanwhile. (The
# other processor still runs the rest.)
set_tests_properties("Windows/WindowsConformance.WritesTheFilesOfLinuxAndComparesJson/win64"
                     "Windows/WindowsConformance.ReadersThatLieAreJudgedAsOnLinux/win64"
                     "Windows/WindowsConformance.AKilledRunnerLeavesNoReaderAndTheNextRunRemovesItsFolder/win64"
                     "Windows/WindowsConformance.BenchesAReaderAsOnLinux/win64"
                     "Windows/WindowsBuild.ConformanceSuitePassesTheCheckerWithTheSummaryOfLinux/win64"
                     PROPERTIES RESOURCE_LOCK wine64_conformance_runs)

# The tables of readers that attack their box take turns, and the bench's verdicts wait for them:
# their fork bombs keep both processors busy for seconds, in which another table's reader that must
# end within 3 s of its own end, or a bench's time between sizes, would be theirs to wait on.
set_tests_properties("ConformanceBox.ReadersThatAttackTheirBoxChangeNoVerdictAndLeaveNothingAsRoot"
                     "ConformanceBox.ReadersThatAttackTheirBoxChangeNoVerdictAndLeaveNothingAsAnUnprivilegedUser"
                     "ConformanceBox.ReadersThatAttackTheirBoxChangeNoVerdictInTheBoxOfAKernelWithoutNamespaces"
                     "ConformanceBench.TellsBoundedFromGrowingMemoryAndLinearFromFallingTime"
                     PROPERTIES RESOURCE_LOCK processors_taken_by_fork_bombs)
# So do the arm64 box's tables, whose emulated reader must read the smallest document within a few
# seconds.
set_tests_properties("Arm64Build.TheBoxUnderEmulationKeepsEachVerdictAndEndsWhatItReachesAsRoot"
                     "Arm64Build.TheBoxUnderEmulationKeepsEachVerdictAndEndsWhatItReachesAsAnUnprivilegedUser"
                     PROPERTIES RESOURCE_LOCK processors_taken_by_fork_bombs)
