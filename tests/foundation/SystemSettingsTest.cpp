/*
 * Tests the global settings record in two ways: how start-up fills it from the environment and the
 * disk, and what a run reset puts back or leaves alone. The start-up tests steer the paths through
 * HOME and XDG_DOCUMENTS_DIR, call InitSystemSettings and compare the stored strings with the
 * folders found on disk. The reset test writes unusual values straight into the record and then
 * calls its ResetRunSettings. Both work on the same SystemSettings object, so a test that leans on
 * start values needs the record to hold them when it begins.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstring>
#include <fstream>

#include "foundation/SystemSettings.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/ScratchEnvironment.h"

namespace {

using testsupport::SavedVariable;
using testsupport::ScratchFolder;
namespace fs = std::filesystem;

// A field keeps its NUL within its array: nothing was written past it.
template <std::size_t N>
bool Terminated(const char (&text)[N]) {
    // The search is bounded by N, taken from the array type, so it stays inside the field even
    // when the NUL is missing.
    return std::memchr(text, '\0', N) != nullptr;
}

// These tests change environment variables of the whole process, hence a SavedVariable for both.
// The members are built before each test body and destroyed after it.
class SystemSettingsStartUp : public testsupport::CoreFixture {
protected:
    SavedVariable home{"HOME"};
    SavedVariable xdg{"XDG_DOCUMENTS_DIR"};
    ScratchFolder scratch;

    // DataFolder ends in a slash and a joined fs::path does not, so it is added here. LockFilePath
    // names a file and is compared without it.
    std::string Folder(const fs::path& p) { return p.string() + "/"; }
};

TEST_F(SystemSettingsStartUp, DataFolderAndLockFileBelowHomeDocuments) {
    // With this variable set, the documents folder would not be derived from HOME.
    unsetenv("XDG_DOCUMENTS_DIR");
    setenv("HOME", scratch.Path().c_str(), 1);
    TSystemSettings& s = InitSystemSettings();
    // The returned reference must be the global record itself, not a second one.
    EXPECT_EQ(&s, &SystemSettings);
    const fs::path docs = scratch.Path() / "Documents";
    EXPECT_EQ(std::string(s.DataFolder), Folder(docs / "Halvenstone Inc." / "Orbelin-Vantu"));
    EXPECT_EQ(std::string(s.LockFilePath), (docs / "KSZ9Q.tkn").string());
    // The test makes none of these folders, so finding them shows that start-up created the whole
    // chain.
    EXPECT_TRUE(fs::is_directory(docs / "Halvenstone Inc."));
    EXPECT_TRUE(fs::is_directory(docs / "Halvenstone Inc." / "Orbelin-Vantu"));
    // The lock file is only named here; the link code creates it.
    EXPECT_FALSE(fs::exists(docs / "KSZ9Q.tkn"));
}

TEST_F(SystemSettingsStartUp, XdgDocumentsDirAndExistingFoldersAreFine) {
    const fs::path docs = scratch.Path() / "xdg docs";
    // Made beforehand so that start-up meets folders that already exist and must accept them.
    fs::create_directories(docs / "Halvenstone Inc." / "Orbelin-Vantu");
    // HOME is set as well, so the expected paths also show that this variable wins over Documents
    // below HOME. The blank in the name must survive unchanged.
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    setenv("HOME", scratch.Path().c_str(), 1);
    InitSystemSettings();
    EXPECT_EQ(std::string(SystemSettings.DataFolder), Folder(docs / "Halvenstone Inc." / "Orbelin-Vantu"));
    EXPECT_EQ(std::string(SystemSettings.LockFilePath), (docs / "KSZ9Q.tkn").string());
}

// The fall-back is reported once per program run, so all the fall-back cases
// live in this one test.
TEST_F(SystemSettingsStartUp, WithoutDocumentsFolderHomeServesAndItIsReportedOnce) {
    // Documents is a file: no documents folder can be had.
    std::ofstream(scratch.Path() / "Documents") << "x";
    unsetenv("XDG_DOCUMENTS_DIR");
    setenv("HOME", scratch.Path().c_str(), 1);
    ::testing::internal::CaptureStderr();
    // Two calls under one capture: the second takes the same fall-back but must add no further
    // text.
    InitSystemSettings();
    InitSystemSettings();
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(SystemSettings.DataFolder), Folder(scratch.Path() / "Halvenstone Inc." / "Orbelin-Vantu"));
    EXPECT_EQ(std::string(SystemSettings.LockFilePath), (scratch.Path() / "KSZ9Q.tkn").string());
    EXPECT_TRUE(fs::is_directory(scratch.Path() / "Halvenstone Inc." / "Orbelin-Vantu"));
    const auto first = reported.find(scratch.Path().string());
    EXPECT_NE(first, std::string::npos) << reported;
    // The first newline being the last character means exactly one line. Empty output would pass
    // this check too, as npos equals size() - 1 for size 0; the check for the path above rules
    // that out.
    EXPECT_EQ(reported.find('\n'), reported.size() - 1) << reported;

    // Not even a home folder: the lock file still has a fixed place, so a
    // second copy of the program is still kept out.
    unsetenv("HOME");
    // XDG_DOCUMENTS_DIR is still unset from the first case, so no folder is left to derive a path
    // from.
    InitSystemSettings();
    EXPECT_STREQ(SystemSettings.DataFolder, "");
    EXPECT_EQ(std::string(SystemSettings.LockFilePath), (fs::temp_directory_path() / "KSZ9Q.tkn").string());

    // A documents folder too long for the record is not cut into another
    // path: home serves again.
    ::testing::internal::CaptureStderr();
    // 250 characters of documents folder leave no room for the data folder.
    fs::path docs = scratch.Path();
    // Each round adds 41 characters, a separator and 40 letters. A scratch path of 20 characters
    // grows to 225 after five rounds and stops at 266 after six.
    while (docs.string().size() < 250) {
        docs /= std::string(40, 'd');
    }
    // The folder really exists, so its length is the only reason to turn it down.
    fs::create_directories(docs);
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    setenv("HOME", scratch.Path().c_str(), 1);
    InitSystemSettings();
    EXPECT_TRUE(Terminated(SystemSettings.DataFolder));
    EXPECT_TRUE(Terminated(SystemSettings.LockFilePath));
    EXPECT_EQ(std::string(SystemSettings.LockFilePath), (scratch.Path() / "KSZ9Q.tkn").string());
    EXPECT_EQ(std::string(SystemSettings.DataFolder), Folder(scratch.Path() / "Halvenstone Inc." / "Orbelin-Vantu"));
    // Depends on the order of the cases: the single report was already spent on the first one, so
    // this fall-back stays silent.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(SystemSettingsStartUp, FillsModuleDefaultsDescriptionAndClearsIdentity) {
    setenv("HOME", scratch.Path().c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    TSystemSettings& s = SystemSettings;
    // Each field gets a value other than the expected one, so the checks pass only if start-up
    // really writes it.
    s.ModuleSelection = {3, 0x0F};
    s.CurrentModule = 3;
    s.ActiveModuleMask = 0x0F;
    s.InactiveModuleMask = 0xF0;
    s.UsableModuleMask = 0x01;
    std::strcpy(s.LastDataFolder, "/old/data/");
    std::strcpy(s.LastProjectFolder, "/old/projects/");
    std::memset(s.SocketState, 8, sizeof s.SocketState);
    std::strcpy(s.ProgrammerSerial, "AB0102030405");
    s.ProgrammerIdentity = {0x11223344, 0x5566, 0x77};
    s.ModuleStatus[2] = ModuleFailed;

    InitSystemSettings();

    EXPECT_EQ(s.ModuleSelection.MasterModule, 0);
    EXPECT_EQ(s.ModuleSelection.ActiveMask, 0x00FF);
    EXPECT_EQ(s.CurrentModule, 0);
    EXPECT_EQ(s.ActiveModuleMask, 0xFF);
    EXPECT_EQ(s.InactiveModuleMask, 0);
    EXPECT_EQ(s.UsableModuleMask, 0xFF);
    EXPECT_STREQ(s.LastDataFolder, "");
    EXPECT_STREQ(s.LastProjectFolder, "");
    // The first socket starts at 0 and the others at 4, so a uniform fill would fail.
    const std::uint8_t sockets[ModuleCount] = {0, 4, 4, 4, 4, 4, 4, 4};
    EXPECT_EQ(std::memcmp(s.SocketState, sockets, sizeof sockets), 0);
    EXPECT_STREQ(s.ProgrammerSerial, "");
    EXPECT_EQ(s.ProgrammerIdentity, (TProgrammerIdentity{0, 0, 0}));
    EXPECT_EQ(s.ModuleStatus[2], ModuleIdle);  // the run state is reset too

    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    // rfind with position 0 can match only at the very start, which makes this a prefix test for
    // the system name.
    EXPECT_EQ(std::string(s.SystemDescription).rfind(names.sysname, 0), 0u) << s.SystemDescription;
    EXPECT_TRUE(Terminated(s.SystemDescription));
}

// The record before InitSystemSettings already carries the start values, so
// code that runs earlier sees sane masks.
TEST_F(SystemSettingsStartUp, RecordStartsWithTheStartValues) {
    // InitSystemSettings is deliberately not called here; the values must come from the record's
    // own initial state.
    const TSystemSettings& s = SystemSettings;
    EXPECT_EQ(s.ActiveModuleMask, 0xFF);
    EXPECT_EQ(s.UsableModuleMask, 0xFF);
    EXPECT_EQ(s.ModuleSelection.ActiveMask, 0x00FF);
    EXPECT_EQ(s.SocketState[0], 0);
    EXPECT_EQ(s.SocketState[7], 4);
    EXPECT_EQ(s.CurrentOperation, 1);
    EXPECT_EQ(s.ProductionStatistics.TargetCount, 1000u);
    EXPECT_EQ(s.ProductionStatistics.MaximumFailures, 5u);
    EXPECT_EQ(s.ViewModuleCodes[0], 13);
}

class ResetRunSettingsTest : public testsupport::CoreFixture {
protected:
    // Every field away from its start value.
    void Scramble() {
        TSystemSettings& s = SystemSettings;
        s.UsesConfigBitSet = 0;
        s.HasConfiguration = 1;
        // The address only serves as a non-null value. It points to no real entry and must not be
        // followed.
        s.ConfigBitSetEntry = reinterpret_cast<const TConfigBitSet*>(&s);
        s.ConfigSetEntry = reinterpret_cast<const TConfigSet*>(&s);
        s.SavedActiveMask = 0x5A;
        s.FirstCycle = 0;
        s.MassProductionRunning = 1;
        s.ConcurrentMode = 1;
        s.ProgrammingHalf = 0;
        s.MassProductionLoopMode = 2;
        s.InsertionTimerEnabled = 1;
        s.ForceStartAll = 1;
        s.CycleModuleMask = 0x33;
        s.UsableModuleMask = 0x0F;
        std::memset(s.SocketState, 6, sizeof s.SocketState);
        s.CurrentOperation = 4;
        s.CurrentModule = 2;
        s.ActiveModuleMask = 0x3C;
        s.InactiveModuleMask = 0xC3;
        std::memset(s.ModuleStatus, ModuleFailed, sizeof s.ModuleStatus);
        std::strcpy(s.DataFolder, "/data/");
        std::strcpy(s.LockFilePath, "/lock");
        std::strcpy(s.LastDataFolder, "/last/data/");
        std::strcpy(s.LastProjectFolder, "/last/project/");
        std::memset(s.ProgressModuleCodes, 5, sizeof s.ProgressModuleCodes);
        std::memset(s.MonitorModuleCodes, 6, sizeof s.MonitorModuleCodes);
        std::memset(s.ViewModuleCodes, 10, sizeof s.ViewModuleCodes);
        for (auto& mask : s.SocketPinMasks) {
            mask = 0xABCDEF;
        }
        std::memset(s.InsertionStates, 3, sizeof s.InsertionStates);
        s.SocketSetting = 7;
        s.ModuleSelection = {2, 0x3C};
        std::strcpy(s.ProgrammerSerial, "KS0102030405");
        s.ProgrammerIdentity = {1, 2, 3};
        s.ConnectionResult = 6;
        std::strcpy(s.SystemDescription, "Linux test");
        s.PendingMessage = 2;
        s.LinkErrorFlag = 1;
        s.ConfigurationCode = 10001;
        // None of the five numbers is 1000, 5 or 0, so every statistic differs from its start
        // value.
        s.ProductionStatistics = {20, 7, 9, 3, 1};
    }
};

// Scramble changes kept and reset fields alike, so a reset that clears too much fails just as one
// that clears too little.
TEST_F(ResetRunSettingsTest, ResetsTheRunStateAndKeepsTheRest) {
    Scramble();
    TSystemSettings& s = SystemSettings;
    s.ResetRunSettings();

    // Run state back at its start values.
    EXPECT_EQ(s.UsesConfigBitSet, 1);
    EXPECT_EQ(s.HasConfiguration, 0);
    EXPECT_EQ(s.ConfigBitSetEntry, nullptr);
    EXPECT_EQ(s.ConfigSetEntry, nullptr);
    EXPECT_EQ(s.FirstCycle, 1);
    EXPECT_EQ(s.MassProductionRunning, 0);
    EXPECT_EQ(s.ConcurrentMode, 0);
    EXPECT_EQ(s.ProgrammingHalf, 1);
    EXPECT_EQ(s.MassProductionLoopMode, 0);
    EXPECT_EQ(s.InsertionTimerEnabled, 0);
    EXPECT_EQ(s.ForceStartAll, 0);
    EXPECT_EQ(s.CycleModuleMask, 0);
    EXPECT_EQ(s.CurrentOperation, 1);
    // All modules are checked, since a reset that touched only the first or the current one would
    // otherwise go unnoticed.
    for (int i = 0; i < ModuleCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.ModuleStatus[i], ModuleIdle);
        EXPECT_EQ(s.ProgressModuleCodes[i], ProgressIdle);
        EXPECT_EQ(s.MonitorModuleCodes[i], MonitorStandby);
        EXPECT_EQ(s.ViewModuleCodes[i], 13);
    }
    for (auto mask : s.SocketPinMasks) {
        EXPECT_EQ(mask, 0u);
    }
    EXPECT_EQ(s.SocketSetting, 0);
    EXPECT_EQ(s.PendingMessage, 0);
    EXPECT_EQ(s.LinkErrorFlag, 0);
    EXPECT_EQ(s.ConfigurationCode, 0);
    // The two limits return to 1000 and 5, not to zero, while the counters beside them do go to
    // zero.
    EXPECT_EQ(s.ProductionStatistics.TargetCount, 1000u);
    EXPECT_EQ(s.ProductionStatistics.CurrentCount, 0u);
    EXPECT_EQ(s.ProductionStatistics.MaximumFailures, 5u);
    EXPECT_EQ(s.ProductionStatistics.CurrentFailures, 0u);
    EXPECT_EQ(s.ProductionStatistics.AlarmEnable, 0);

    // Masks, sockets, selection, folders, identity and description are kept.
    EXPECT_EQ(s.SavedActiveMask, 0x5A);
    // Kept at 0x0F although its start value is 0xFF: unlike InitSystemSettings, this reset does
    // not restore the module masks.
    EXPECT_EQ(s.UsableModuleMask, 0x0F);
    EXPECT_EQ(s.SocketState[0], 6);
    EXPECT_EQ(s.SocketState[7], 6);
    EXPECT_EQ(s.CurrentModule, 2);
    EXPECT_EQ(s.ActiveModuleMask, 0x3C);
    EXPECT_EQ(s.InactiveModuleMask, 0xC3);
    EXPECT_STREQ(s.DataFolder, "/data/");
    EXPECT_STREQ(s.LockFilePath, "/lock");
    // InitSystemSettings empties these last two folders, whereas a run reset must leave them.
    EXPECT_STREQ(s.LastDataFolder, "/last/data/");
    EXPECT_STREQ(s.LastProjectFolder, "/last/project/");
    EXPECT_EQ(s.InsertionStates[4], 3);
    EXPECT_EQ(s.ModuleSelection.MasterModule, 2);
    EXPECT_EQ(s.ModuleSelection.ActiveMask, 0x3C);
    EXPECT_STREQ(s.ProgrammerSerial, "KS0102030405");
    EXPECT_EQ(s.ProgrammerIdentity, (TProgrammerIdentity{1, 2, 3}));
    // The connection result stays while LinkErrorFlag is cleared.
    EXPECT_EQ(s.ConnectionResult, 6);
    EXPECT_STREQ(s.SystemDescription, "Linux test");

    // A second reset leaves the kept fields as they were.
    s.ResetRunSettings();
    // The run state is already at its start values here, so this shows that resetting twice gives
    // the same record as resetting once.
    EXPECT_EQ(s.ActiveModuleMask, 0x3C);
    EXPECT_EQ(s.SocketState[3], 6);
    EXPECT_EQ(s.ModuleSelection.ActiveMask, 0x3C);
    EXPECT_EQ(s.ModuleStatus[5], ModuleIdle);
}

}  // namespace
