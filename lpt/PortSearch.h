#pragma once
// The parallel-port edition around its link: the port settings kept in
// "LptNum.dat", the start-up open of the link, the search for the programmer
// on the printer ports (which takes the lock file while it holds the
// programmer), the presence check before hardware commands, and the
// "Set Parallel Port" command with its dialog behind an interface that the
// Qt shell implements (lpt/ui).

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "lpt/CDrvLPT.h"

namespace lpt {

// Which port the search tries first and whether it may look elsewhere.
struct TPortSettings {
    std::int16_t PortChoice = 0;  // 0..2: LPT1..LPT3; 3: the custom I/O address
    std::int16_t FixedPort = 0;   // 0: automatic search; otherwise only the chosen port
    std::uint32_t CustomPortAddress = 0x378;
    friend bool operator==(const TPortSettings&, const TPortSettings&) = default;
};
extern TPortSettings PortSettings;

inline constexpr std::int16_t PortChoiceCustom = 3;
inline constexpr std::uint32_t MaxCustomPortAddress = 0xFFFFFF;

// "LptNum.dat": u16 marker 1200, s16 PortChoice, s16 FixedPort, u32
// CustomPortAddress, little-endian.
inline constexpr const char* PortSettingsFileName = "LptNum.dat";
inline constexpr std::size_t PortSettingsFileSize = 10;
inline constexpr std::uint16_t PortSettingsMarker = 1200;

// The settings a file's bytes hold, or nothing when they are too short or
// name a port choice or address no search could use. The marker is written
// but never required, as older files may carry another.
std::optional<TPortSettings> ParsePortSettings(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, PortSettingsFileSize> PortSettingsBytes(const TPortSettings& settings);

// Reads folder/"LptNum.dat" into PortSettings; a missing, short or unusable
// file leaves them as they are. True when they were replaced.
bool LoadPortSettings(const std::filesystem::path& folder);
// Writes PortSettings to folder/"LptNum.dat" through a temporary file, so a
// failed save leaves the old file whole. False when it could not be written.
bool SavePortSettings(const std::filesystem::path& folder);

// Start-up: the settings from the data folder, then the link's OpenLink.
// The caller loads the last state next and then calls SearchAtStartUp.
void OpenPortLink(CDrvLPT& link);
// The search at start-up, only when the link's plug-ins are usable.
void SearchAtStartUp(CDrvLPT& link);

// The product name the search lines carry.
inline constexpr const char* ProductNameText = "Orbelin-Vantu";

// Looks for the programmer (model code 6) on the chosen port and, in
// automatic mode, on LPT1 to LPT3; asks whether to retry when nothing
// answers. Sets NoProgrammerIdentified. Returns 1 when found.
int SearchProgrammer(CDrvLPT& link);

// Before every hardware command: the programmer answers the echo and
// identifies as this system's programmer. Neither reopens nor searches.
bool CheckProgrammer(CDrvBase& link);

// The lock file a successful search holds until exit.
bool HoldsProgrammerLock();
void ReleaseProgrammerLock();

// --- "Set Parallel Port" (command 32800) -----------------------------------
// What the dialog shows on entry and returns on OK.
struct PortDialogValues {
    int PortChoice = 0;  // the radio index after OK: 0 auto search, 1..3 LPT1..LPT3, 4 custom
    int FixedPort = 0;   // fixed-port flag
    std::int64_t CustomAddress = 0x378;
};

class PortDialog {
public:
    virtual ~PortDialog() = default;
    // Runs the dialog modally on values (port choice, fixed flag, address as
    // PortSettings hold them); on OK fills them in the same terms (use
    // ApplyRadioChoice) and returns true.
    virtual bool Run(PortDialogValues& values) = 0;
};
void InstallPortDialog(PortDialog* dialog);

// The dialog's radio index on entry: the port choice + 1 when the port is
// fixed, else 0 ("Auto Search").
int InitialRadioIndex(int portChoice, int fixedPort);
// OK with radio index r: r 0 → automatic search from LPT1; r 1..4 → fixed
// port, port choice r - 1.
void ApplyRadioChoice(int radioIndex, PortDialogValues& values);
// The box text for an address outside 0..0xFFFFFF; nothing when it is valid.
std::optional<std::string> CustomAddressError(std::int64_t address);

// Command 32800: the dialog, and on OK the new settings and a search.
void OnParallelPort(CDrvLPT& link);

}  // namespace lpt
