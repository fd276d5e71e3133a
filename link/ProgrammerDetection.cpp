/*
 * Carries one programmer search from the probes to the results the rest of the program reads.
 * DetectProgrammer makes sure a transport is selected and calls the link's ConnectProgrammer,
 * which fills the transport's machine list, settles on one entry and reopens that unit. The
 * outcome stays in SystemSettings, the driver info lines and the transport's selected index and
 * identity. CheckProgrammer later falls back on that identity, and RepeatConnectionLines tests the
 * stored result.
 */
#include "link/ProgrammerDetection.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvUSB.h"
#include "platform/LockFile.h"
#include "platform/UsbBytes.h"

int NoProgrammerIdentified = 1;
std::string DriverInfoLines[3] = {"LPT Driver KSKP1 Not Initialed", "LPT Driver KSKP2 Not Initialed", ""};

void InitDriverInfoLines() {
    DriverInfoLines[0] = "LPT Driver KSKP1 Not Initialed";
    DriverInfoLines[1] = "LPT Driver KSKP2 Not Initialed";
    DriverInfoLines[2].clear();
}

namespace {

constexpr const char* ProductName = "Orbelin-Vantu";
constexpr int Connected = 6;
// Not owned: the installed object has to outlive the searches that may ask it. While this is null,
// the first unit found is taken.
MachineChooser* installedChooser = nullptr;

char FileNameChar(std::uint8_t c) {
    const bool safe =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    return safe ? static_cast<char>(c) : '_';
}

// Splits the seven identity bytes four, two and one: a 32-bit value, a 16-bit value and the last
// byte as it is.
TProgrammerIdentity ToIdentity(const ProgrammerIdentityBytes& b) {
    return {usbport::GetU32(b.data()), usbport::GetU16(b.data() + 4), b[6]};
}

bool IsKnown(const ProgrammerIdentityBytes& identity) {
    return std::any_of(identity.begin(), identity.end(), [](std::uint8_t b) { return b != 0; });
}

}  // namespace

void InstallMachineChooser(MachineChooser* chooser) {
    installedChooser = chooser;
}

// Two characters, then five bytes as two lower-case hex digits each, give 12 characters: 'K', '/',
// 01, 2A, 03, 04, 05 becomes K_012a030405.
std::string ProgrammerSerialText(const ProgrammerIdentityBytes& identity) {
    char text[ProgrammerSerialSize] = {};
    std::snprintf(text, sizeof text, "%c%c%2.2x%2.2x%2.2x%2.2x%2.2x", FileNameChar(identity[0]),
                  FileNameChar(identity[1]), identity[2], identity[3], identity[4], identity[5], identity[6]);
    return text;
}

std::vector<std::string> MachineListLines(const CUsbZ9Q& transport) {
    std::vector<std::string> lines;
    for (const MachineListEntry& entry : transport.MachineList) {
        // ConnectProgrammer fills the list from the front without gaps, so the first free entry
        // ends it and line n belongs to entry n.
        if (entry.TransportIndex == NoUnitIndex) {
            break;
        }
        lines.push_back(ProgrammerSerialText(entry.Identity));
    }
    return lines;
}

int CDrvUSB::ConnectProgrammer(int) {
    if (CurrentTransport == nullptr) {
        return 0;
    }
    CUsbZ9Q& transport = *CurrentTransport;
    DisconnectProgrammer();
    // Entries of an earlier search are freed first; otherwise MachineListLines could still list
    // units that no longer answer.
    for (MachineListEntry& entry : transport.MachineList) {
        entry.TransportIndex = NoUnitIndex;
    }
    platform::LockFile lock(SystemSettings.LockFilePath);
    if (!lock.IsHeld()) {
        return 0;
    }
    int found = 0;
    for (int index = 0; index < UnitProbeCount && found < MachineListSize; ++index) {
        MachineListEntry& entry = transport.MachineList[found];
        // Only an answer moves found on, so a silent index leaves no gap: if units 1 and 3 answer,
        // entries 0 and 1 hold transport indexes 1 and 3.
        if (transport.ProbeDevice(static_cast<std::uint8_t>(index), entry.Identity)) {
            entry.TransportIndex = static_cast<std::uint8_t>(index);
            ++found;
        }
    }
    int chosen = 0;
    if (found >= 2 && installedChooser != nullptr) {
        chosen = installedChooser->Choose(MachineListLines(transport));
        // A line outside the list would pick a free entry.
        if (chosen < 0 || chosen >= found) {
            chosen = 0;
        }
    }
    // With nothing found this is entry 0, still marked NoUnitIndex by the loop above, and that is
    // what SelectedIndex becomes.
    const MachineListEntry& entry = transport.MachineList[chosen];
    transport.SelectedIndex = entry.TransportIndex;
    transport.SelectedIdentity = entry.Identity;
    const bool reopened = transport.ReopenDevice(transport.SelectedIndex);
    // The serial and identity settings change only after a successful reopen; a failed one leaves
    // the previous values there.
    if (reopened) {
        const std::string serial = ProgrammerSerialText(entry.Identity);
        std::snprintf(SystemSettings.ProgrammerSerial, sizeof SystemSettings.ProgrammerSerial, "%s", serial.c_str());
        SystemSettings.ProgrammerIdentity = ToIdentity(entry.Identity);
    }
    // Deleted while still held, so no other copy can take a lock on the name
    // that is about to vanish.
    std::error_code ec;
    std::filesystem::remove(SystemSettings.LockFilePath, ec);
    lock.Release();
    // The lock covers finding and opening the unit; echo and identification run after it is given
    // up, each only if the step before succeeded.
    if (reopened && EchoTest() && Identify()) {
        return Connected;
    }
    return 0;
}

bool CheckProgrammer() {
    // Cleared ahead of the early exits, so even those do not leave an earlier command's error flag
    // standing.
    SystemSettings.LinkErrorFlag = 0;
    if (CurrentTransport == nullptr || ProgrammerLink == nullptr) {
        return false;
    }
    CUsbZ9Q& transport = *CurrentTransport;
    bool present = transport.IsDeviceConnected();
    if (!present) {
        // Without an identity there is nothing to look for: no unit is opened.
        if (!IsKnown(transport.SelectedIdentity)) {
            return false;
        }
        platform::LockFile lock(SystemSettings.LockFilePath);
        if (!lock.IsHeld()) {
            return false;
        }
        present = transport.FindDeviceByIdentity(transport.SelectedIdentity) &&
                  transport.ReopenDevice(transport.SelectedIndex);
    }
    if (!present) {
        return false;
    }
    // The check is a programmer step of its own: a unit that has gone
    // silent costs it the usual two seconds.
    SetLinkTimeout(2);
    const int echo = ProgrammerLink->EchoTest();
    return echo != 0 && ProgrammerLink->Identify() != 0;
}

namespace {

const char* BusSpecLine() {
    return HighSpeedBus == 1 ? "USB communication Spec : USB 2.00" : "USB communication Spec : USB 1.10";
}

void LogConnectionLines() {
    PrintMessage(MsgInfo, "%s", BusSpecLine());
    PrintMessage(MsgInfo, "Found %s - %s", ProductName, SystemSettings.ProgrammerSerial);
    if (ProgrammerLink->ShowIdentification()) {
        DriverInfoLines[2] = LastIdentificationLine;
    }
}

}  // namespace

void DetectProgrammer() {
    int result = 0;
    if ((CurrentTransport != nullptr || SelectUsbTransport()) && ProgrammerLink != nullptr) {
        result = ProgrammerLink->ConnectProgrammer(0);
    }
    SystemSettings.ConnectionResult = result;
    if (result == Connected) {
        OpenMessageLogFile(SystemSettings.ProgrammerSerial);
        std::uint32_t version = 0;
        CurrentTransport->GetDriverVersion(version);
        char line[64];
        // The top byte goes unpadded, the others as two hex digits: 0x01020304 reads 1.02.03.04.
        std::snprintf(line, sizeof line, "USB driver version : %x.%02x.%02x.%02x", (version >> 24) & 0xFF,
                      (version >> 16) & 0xFF, (version >> 8) & 0xFF, version & 0xFF);
        DriverInfoLines[0] = line;
        DriverInfoLines[1] = BusSpecLine();
        LogConnectionLines();
        NoProgrammerIdentified = 0;
        return;
    }
    OpenMessageLogFile("Message");
    for (std::string& text : DriverInfoLines) {
        text.clear();
    }
    NoProgrammerIdentified = 1;
}

void RepeatConnectionLines() {
    if (SystemSettings.ConnectionResult != Connected || ProgrammerLink == nullptr) return;
    LogConnectionLines();
}
