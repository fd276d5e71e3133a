/*
 * Finds the programmer on a printer port and keeps the port choice that steers the search.
 * Settings are loaded from disk into the shared PortSettings before the link is opened, and the
 * search then reads them at start-up or after the port dialog has changed them. The search may
 * rewrite the port choice itself when the programmer answers on another port. Success leaves a
 * process-wide lock object in place, while a failed search drops the one it created.
 */
#include "lpt/PortSearch.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "link/ProgrammerDetection.h"
#include "platform/ByteOrder.h"
#include "platform/LockFile.h"

namespace lpt {

TPortSettings PortSettings;

namespace {

// Borrowed pointer: nothing here deletes it, so the dialog must outlive its use or be replaced by
// null first.
PortDialog* installedDialog = nullptr;
std::optional<platform::LockFile> programmerLock;

std::filesystem::path SettingsPath(const std::filesystem::path& folder) {
    return folder / PortSettingsFileName;
}

bool ValidChoice(int choice) {
    return choice >= 0 && choice <= PortChoiceCustom;
}

// The base the search tries for a port choice.
int BaseFor(int choice) {
    // The choice must already have passed ValidChoice, because choices 0 to 2 index the table
    // unchecked.
    return choice == PortChoiceCustom ? static_cast<int>(PortSettings.CustomPortAddress)
                                      : LptPortBases[static_cast<std::size_t>(choice)];
}

// Choices count from 0 and the printed LPT number from 1, so choice 2 logs as LPT 3.
void LogTestLine() {
    const int choice = PortSettings.PortChoice;
    if (choice == PortChoiceCustom) {
        PrintMessage(MsgInfo, "Test %s On I/O Port %Xh .....", ProductNameText, PortSettings.CustomPortAddress);
    } else {
        PrintMessage(MsgInfo, "Test %s On LPT %d .....", ProductNameText, choice + 1);
    }
}

// Call this after the search has settled PortChoice, since the fallback scan may have moved it to
// the port that answered.
void LogFoundLine() {
    if (PortSettings.PortChoice == PortChoiceCustom) {
        PrintMessage(MsgInfo, "%s at I/O Port %Xh", ProductNameText, PortSettings.CustomPortAddress);
    } else {
        PrintMessage(MsgInfo, "%s at LPT %d", ProductNameText, PortSettings.PortChoice + 1);
    }
}

}  // namespace

// --- "LptNum.dat" -------------------------------------------------------------

std::optional<TPortSettings> ParsePortSettings(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < PortSettingsFileSize) return std::nullopt;
    TPortSettings settings;
    // The cast restores the sign: bytes FF FF become -1, which the range check below rejects,
    // while 02 00 gives choice 2.
    settings.PortChoice = static_cast<std::int16_t>(platform::GetLe16(&bytes[2]));
    settings.FixedPort = static_cast<std::int16_t>(platform::GetLe16(&bytes[4]));
    settings.CustomPortAddress = platform::GetLe32(&bytes[6]);
    // A choice outside the four would index past the port table, and an
    // address the dialog would refuse was never written by this program.
    if (!ValidChoice(settings.PortChoice) || settings.CustomPortAddress > MaxCustomPortAddress) return std::nullopt;
    return settings;
}

// Must mirror the offsets ParsePortSettings reads: choice at 2, fixed flag at 4, address at 6, all
// little-endian, after a two-byte marker.
std::array<std::uint8_t, PortSettingsFileSize> PortSettingsBytes(const TPortSettings& settings) {
    std::array<std::uint8_t, PortSettingsFileSize> bytes{};
    platform::PutLe16(&bytes[0], PortSettingsMarker);
    platform::PutLe16(&bytes[2], static_cast<std::uint16_t>(settings.PortChoice));
    platform::PutLe16(&bytes[4], static_cast<std::uint16_t>(settings.FixedPort));
    platform::PutLe32(&bytes[6], settings.CustomPortAddress);
    return bytes;
}

// PortSettings is assigned only after a full read and a successful parse, so a missing, short or
// refused file leaves the current values alone.
bool LoadPortSettings(const std::filesystem::path& folder) {
    std::ifstream in(SettingsPath(folder), std::ios::binary);
    if (!in) return false;
    std::array<std::uint8_t, PortSettingsFileSize> bytes{};
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return false;
    const auto settings = ParsePortSettings(bytes);
    if (!settings) return false;
    PortSettings = *settings;
    return true;
}

// The bytes go to a temporary file that is then renamed over the target, so a failed write leaves
// the previous settings file intact.
bool SavePortSettings(const std::filesystem::path& folder) {
    const std::filesystem::path target = SettingsPath(folder);
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    const auto bytes = PortSettingsBytes(PortSettings);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing explicitly flushes the buffer while the stream state can still be tested; the
        // destructor would hide a late write error.
        out.close();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

// --- start-up --------------------------------------------------------------------

void OpenPortLink(CDrvLPT& link) {
    // The result is ignored on purpose of continuing: without a usable file the link opens with
    // the settings already in memory.
    LoadPortSettings(SystemSettings.DataFolder);
    link.OpenLink();
}

void SearchAtStartUp(CDrvLPT& link) {
    if (link.PlugInsUsable()) SearchProgrammer(link);
}

// --- the search -------------------------------------------------------------------

int SearchProgrammer(CDrvLPT& link) {
    // Here r is the model code of the last attempt, 0 meaning nothing answered, and found is true
    // only for the one supported model. Any nonzero code ends the search, even an unsupported one.
    bool found = false;
    int r = 0;
    // Settings changed under us (a dialog, a file) must never index past the table.
    if (!ValidChoice(PortSettings.PortChoice)) PortSettings.PortChoice = 0;
    while (r == 0) {
        LogTestLine();
        r = link.ConnectProgrammer(BaseFor(PortSettings.PortChoice));
        found = r == ModelKestrioZ9Q;
        // The scan of all three ports runs only when the port is not fixed. With choice 2 and a
        // programmer on LPT 1, the first try returns 0, then c = 0 returns 6, and PortChoice
        // becomes 0.
        if (PortSettings.FixedPort == 0 && r == 0) {
            for (int c = 0; c < static_cast<int>(LptPortBases.size()); ++c) {
                PrintMessage(MsgInfo, "Now test %s On LPT %d ...!", ProductNameText, c + 1);
                r = link.ConnectProgrammer(LptPortBases[static_cast<std::size_t>(c)]);
                found = r == ModelKestrioZ9Q;
                if (r != 0) {
                    PortSettings.PortChoice = static_cast<std::int16_t>(c);
                    break;
                }
            }
        }
        if (r != 0) break;
        // Cancelling leaves r at 0, so neither hardware error below is reported.
        if (!AskOkCancel("Orbelin-Vantu not found, do you want to retry ?")) break;
    }

    // A lock this copy took in an earlier search stays held until exit.
    const bool heldBefore = programmerLock.has_value() && programmerLock->IsHeld();
    // Replacing a lock that is already held would release it first, hence the test.
    if (!heldBefore) programmerLock.emplace(SystemSettings.LockFilePath);

    if (found) {
        LogFoundLine();
        link.ShowIdentification();
        NoProgrammerIdentified = 0;
        return 1;
    }
    // Only a lock created by this search is dropped; one held from an earlier success survives a
    // failed search.
    if (!heldBefore) programmerLock.reset();
    if (r == ModelKestrioZ9) {
        PrintMessage(MsgError, "Hardware incompatible error!");
        ShowWarningBox("%s",
                       "You need to upgrade the hardware to Orbelin-Vantu. Please contact your local distributor "
                       "to purchase upgrade kit.");
    } else if (r != 0) {
        PrintMessage(MsgError, "Found an unmatch Device!");
    }
    NoProgrammerIdentified = 1;
    return 0;
}

// Clears the link error flag before any exchange, and asks for identification only once the echo
// test has passed.
bool CheckProgrammer(CDrvBase& link) {
    SystemSettings.LinkErrorFlag = 0;
    if (!link.EchoTest()) return false;
    return link.Identify() != 0;
}

bool HoldsProgrammerLock() {
    return programmerLock.has_value() && programmerLock->IsHeld();
}

void ReleaseProgrammerLock() {
    programmerLock.reset();
}

// --- "Set Parallel Port" ---------------------------------------------------------

void InstallPortDialog(PortDialog* dialog) {
    installedDialog = dialog;
}

// Button 0 stands for the automatic search and the rest are shifted by one: fixed choice 3 gives
// button 4, which ApplyRadioChoice turns back into 3.
int InitialRadioIndex(int portChoice, int fixedPort) {
    return fixedPort != 0 ? portChoice + 1 : 0;
}

void ApplyRadioChoice(int radioIndex, PortDialogValues& values) {
    if (radioIndex <= 0) {
        values.FixedPort = 0;
        values.PortChoice = 0;
    } else {
        values.FixedPort = 1;
        values.PortChoice = radioIndex - 1;
    }
}

// An empty result means the address is acceptable. The 64-bit parameter lets negative or oversized
// input be judged before it is narrowed.
std::optional<std::string> CustomAddressError(std::int64_t address) {
    if (address >= 0 && address <= MaxCustomPortAddress) return std::nullopt;
    char text[96];
    std::snprintf(text, sizeof text, "Value must be in the range %lXh(%ld) to %lXh(%ld).", 0L, 0L,
                  static_cast<long>(MaxCustomPortAddress), static_cast<long>(MaxCustomPortAddress));
    return std::string(text);
}

void OnParallelPort(CDrvLPT& link) {
    if (!link.PlugInsUsable()) {
        PrintMessage(MsgWarning, "KSKP Driver Error!!Please call the programmer vendor!!");
        return;
    }
    if (installedDialog == nullptr) return;
    // The dialog edits a copy, so cancelling it or failing the check below leaves PortSettings
    // unchanged.
    PortDialogValues values{PortSettings.PortChoice, PortSettings.FixedPort, PortSettings.CustomPortAddress};
    if (!installedDialog->Run(values)) return;
    // The dialog checks the address itself; what it hands back is checked
    // again, as the search indexes the port table with it.
    if (!ValidChoice(values.PortChoice) || CustomAddressError(values.CustomAddress)) {
        PrintMessage(MsgError, "Port setting refused: port choice %d, I/O Port %llXh", values.PortChoice,
                     static_cast<unsigned long long>(values.CustomAddress));
        return;
    }
    // Narrowing must follow the checks: a choice of 65536 would otherwise shrink to 0 and pass as
    // valid.
    PortSettings.FixedPort = static_cast<std::int16_t>(values.FixedPort != 0 ? 1 : 0);
    PortSettings.PortChoice = static_cast<std::int16_t>(values.PortChoice);
    PortSettings.CustomPortAddress = static_cast<std::uint32_t>(values.CustomAddress);
    SearchProgrammer(link);
}

}  // namespace lpt
