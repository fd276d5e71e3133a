// The folders' include rules hold on the tree, and the check finds a planted
// violation of each kind.

#include "tests/layering/IncludeRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using layering::CheckIncludes;
using layering::SourceFile;
using layering::TreeRules;
using layering::Violation;

// A made-up source file and the single outcome expected for it.
struct PlantedCase {
    const char* name;
    // Need not exist on disk: it only selects the folder rule, since the text is handed over with
    // it.
    const char* path;
    const char* text;
    // Empty when the file keeps the rules; else a part of the one reason reported.
    const char* reason;
    // Fits the cases whose offending include is the first line. Cases for a folder without a rule
    // pass 0, the line CheckIncludes reports for a whole file.
    int line = 1;
};

// GoogleTest finds this by argument-dependent lookup and shows the path for a failing case;
// without it the struct would be printed as raw bytes.
void PrintTo(const PlantedCase& c, std::ostream* out) {
    *out << c.path;
}

class PlantedInclude : public ::testing::TestWithParam<PlantedCase> {};

// Runs one planted file through the real table, so loosening or tightening a rule in TreeRules
// shows up here even while the tree itself happens to comply.
TEST_P(PlantedInclude, IsReportedOnlyWhenItBreaksItsFoldersRule) {
    const PlantedCase& c = GetParam();
    const std::vector<Violation> found = CheckIncludes({{c.path, c.text}}, TreeRules());
    // A permitted file must yield nothing; listing each violation says more than a bare count
    // would.
    if (std::string(c.reason).empty()) {
        for (const Violation& v : found) ADD_FAILURE() << layering::Describe(v);
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, c.path);
    EXPECT_EQ(found[0].line, c.line);
    // Only a part is compared, as the full reason also names the folders involved.
    EXPECT_NE(found[0].reason.find(c.reason), std::string::npos) << found[0].reason;
}

// These three must stay literal parts of the reasons CheckIncludes builds; rewording a reason
// there means changing it here.
constexpr const char* Refused = "may not include";
constexpr const char* QtRefused = "Qt in a folder without Qt";
constexpr const char* NoRule = "has no include rule";

// Refused and permitted cases sit side by side, so a rule is pinned from both directions:
// "app/MainFrame.cpp" may not reach sim while "app/programs" may. In the case with a line of 4,
// the own header, a blank line and <chrono> come first, which shows that skipped lines still
// count. "runtime/detail" is refused although it includes its own parent folder, because a core
// rule stops at its folder. The lambda at the end turns the case name into the test name, so names
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedInclude,
    ::testing::Values(
        // A core folder reaches up, into the simulator, the tests or the tools.
        PlantedCase{"FoundationReachesRuntime", "foundation/Records.cpp", "#include \"runtime/Kernel.h\"\n", Refused},
        PlantedCase{"LinkReachesTheSimulator", "link/CDrvUSB.cpp", "#include \"sim/SimLink.h\"\n", Refused},
        PlantedCase{"RuntimeReachesTheTests", "runtime/Kernel.cpp", "#include \"tests/support/FakeShell.h\"\n",
                    Refused},
        PlantedCase{"GroupsReachTheTools", "groups/MemGroup2.cpp", "#include \"tools/WaveAssembler.h\"\n", Refused},
        PlantedCase{"LinkReachesRuntimeUnderAnAngle", "link/CDrvBase.h", "#include <runtime/Kernel.h>\n", Refused},
        PlantedCase{"BlanksInsideTheDirective", "tables/ConfigSet.cpp", "  #  include   \"groups/McuGroup.h\"\n",
                    Refused},
        PlantedCase{"LineOfTheIncludeIsReported", "platform/Clock.cpp",
                    "#include \"platform/Clock.h\"\n\n#include <chrono>\n#include \"foundation/TBuffer.h\"\n", Refused,
                    4},
        // Side folders that sit at the same height.
        PlantedCase{"LptReachesBufferFiles", "lpt/CDrvLPT.cpp", "#include \"bufferfiles/FileIO.h\"\n", Refused},
        PlantedCase{"LptReachesTheGroups", "lpt/PortSearch.cpp", "#include \"groups/McuGroup.h\"\n", Refused},
        PlantedCase{"LptReachesTheRuntime", "lpt/CDrvLPT.cpp", "#include \"runtime/Kernel.h\"\n", Refused},
        PlantedCase{"PortDialogReachesTheRuntime", "lpt/ui/CSetIOPort.cpp", "#include \"runtime/Kernel.h\"\n", Refused},
        PlantedCase{"BufferDialogsReachAGroup", "bufferfiles/ui/EditorDialogs.h",
                    "#include \"groups/ExtraLoopGroup.h\"\n", Refused},
        PlantedCase{"LptTakesOnlyTheCallBlockHeaderOfThePlugIns", "lpt/PortSearch.cpp",
                    "#include \"plugins/KsPlugInProtocol.h\"\n#include \"plugins/Other.h\"\n", Refused, 2},
        PlantedCase{"ShellReachesTheSimulatorOutsideThePrograms", "app/MainFrame.cpp", "#include \"sim/SimLink.h\"\n",
                    Refused},
        PlantedCase{"CoreFolderBelowAUiFolder", "runtime/Translator.cpp", "#include \"foundation/ui/FieldExchange.h\"\n",
                    Refused},
        // Qt stays in the shell and the ui folders.
        PlantedCase{"QtInAGroup", "groups/PageGroups.cpp", "#include <QDialog>\n", QtRefused},
        PlantedCase{"QtModuleHeaderInRuntime", "runtime/Kernel.h", "#include <QtCore/QString>\n", QtRefused},
        PlantedCase{"QtInTheShellsWindowlessLogic", "app/core/SelfTest.cpp", "#include <QString>\n", QtRefused},
        PlantedCase{"QtInTheSimulator", "sim/UsbUnit.cpp", "#include <QtGlobal>\n", QtRefused},
        // Folders the rules do not know.
        PlantedCase{"FolderWithoutARule", "extras/Helper.cpp", "#include <vector>\n", NoRule, 0},
        PlantedCase{"SubfolderOfACoreFolder", "runtime/detail/Loop.h", "#include \"runtime/Kernel.h\"\n", NoRule, 0},
        // What the rules allow.
        PlantedCase{"OwnFolderAndLowerOnes", "groups/McuGroup.cpp",
                    "#include \"groups/McuGroup.h\"\n#include \"runtime/Kernel.h\"\n#include \"link/CDrvBase.h\"\n"
                    "#include \"tables/ConfigSet.h\"\n#include \"foundation/TBuffer.h\"\n"
                    "#include \"platform/Clock.h\"\n#include \"Local.h\"\n#include <vector>\n",
                    ""},
        PlantedCase{"CommentedOutInclude", "foundation/TBuffer.cpp", "// #include \"runtime/Kernel.h\"\n", ""},
        PlantedCase{"QtAndTheSharedFieldExchangeInAUiFolder", "bufferfiles/ui/BufferEditor.cpp",
                    "#include <QDialog>\n#include \"foundation/ui/FieldExchange.h\"\n#include \"runtime/Kernel.h\"\n",
                    ""},
        PlantedCase{"ParallelPortLinkTakesTheLinkAndBelow", "lpt/CDrvLPT.cpp",
                    "#include \"link/CDrvBase.h\"\n#include \"tables/PinMap.h\"\n"
                    "#include \"plugins/KsPlugInProtocol.h\"\n#include \"lpt/PortSearch.h\"\n",
                    ""},
        PlantedCase{"ProgramsChooseTheSimulatedUnit", "app/programs/OrbelinU.cpp",
                    "#include \"sim/UsbBusChoice.h\"\n#include \"app/Application.h\"\n#include <QApplication>\n", ""},
        PlantedCase{"ShellTakesEveryCoreAndUiFolder", "app/MainFrame.cpp",
                    "#include \"app/core/Report.h\"\n#include \"lpt/CDrvLPT.h\"\n#include \"lpt/ui/CSetIOPort.h\"\n"
                    "#include \"bufferfiles/ui/BufferEditor.h\"\n#include \"groups/McuGroup.h\"\n",
                    ""},
        PlantedCase{"ToolSubfolderTakesTheSimulator", "tools/samplegen/Main.cpp",
                    "#include \"tools/SampleWorld.h\"\n#include \"sim/Chip.h\"\n", ""},
        PlantedCase{"TestsTakeEverything", "tests/e2e/Fixture.h",
                    "#include \"tools/SampleWorld.h\"\n#include \"sim/Chip.h\"\n#include \"app/MainFrame.h\"\n"
                    "#include \"tests/support/CoreFixture.h\"\n#include <QTest>\n",
                    ""}),
    [](const ::testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.name); });

// Applies the same check to the real sources. The probes for known files come first, since an
// empty list would satisfy the final loop without having checked anything.
TEST(IncludeRules, HoldOnTheTree) {
    const std::vector<SourceFile> files = layering::ReadTree(ORBELIN_SOURCE_DIR);
    // A wrong root would read nothing and pass.
    const auto has = [&](const char* path) {
        // Compares whole paths, so it also confirms that ReadTree returns them relative to the
        // root and with forward slashes.
        return std::any_of(files.begin(), files.end(), [&](const SourceFile& f) { return f.path == path; });
    };
    // Stops the test here when the root is wrong, instead of going on to a check that means
    // nothing.
    ASSERT_TRUE(has("runtime/MemGroup.h"));
    // This file lies two folders deep, so finding it proves that the walk descends.
    ASSERT_TRUE(has("tests/layering/IncludeRulesTest.cpp"));
    // Generated sources in a build folder would be judged by rules not written for them. The
    // prefix test covers variants such as "build-debug", and would equally catch a source file of
    // that name in the root.
    EXPECT_FALSE(std::any_of(files.begin(), files.end(), [](const SourceFile& f) { return f.path.starts_with("build"); }));
    // One failure per violation, so a single run lists everything there is to mend.
    for (const Violation& v : CheckIncludes(files, TreeRules())) ADD_FAILURE() << layering::Describe(v);
}

}  // namespace
