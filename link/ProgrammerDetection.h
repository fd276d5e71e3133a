#pragma once
// Finding the USB programmer and connecting the link to it: the transport
// stack is chosen, every unit is probed, the operator chooses when several
// answer, the working session is opened on the chosen unit and the
// per-programmer files are named after it. The lock file keeps two running
// copies from enumerating and opening units at the same time.

#include <cstdint>
#include <string>
#include <vector>

#include "link/CUsbZ9Q.h"

// 1 until a programmer search identified a programmer; 1 again after one that did not.
extern int NoProgrammerIdentified;
// The About box's driver lines: USB driver version, USB bus generation,
// identification; in the printer-port program the two plug-ins' versions.
extern std::string DriverInfoLines[3];
// The lines as a program starts: the two plug-ins not yet initialised, no
// third line. A programmer search replaces them.
void InitDriverInfoLines();

// The connection step of "Get connection" and of start-up.
void DetectProgrammer();
// The lines that name the connected programmer (bus speed, product and
// serial, identification), logged again after a start-up project's own
// lines; nothing when the last search found no programmer.
void RepeatConnectionLines();
// Before every hardware command: true when the programmer answers, re-finding
// an unplugged unit by its identity.
bool CheckProgrammer();

// "%c%c%2.2x%2.2x%2.2x%2.2x%2.2x" of the identity bytes. The text names files,
// so a first or second byte that is not a letter, digit, '-' or '_' shows as '_'.
std::string ProgrammerSerialText(const ProgrammerIdentityBytes& identity);

// The machine choice (dialog 139 "Select Machine") when several units
// answer; the Qt shell installs its form.
class MachineChooser {
public:
    virtual ~MachineChooser() = default;
    // lines: one serial text per unit in probe order; the first is selected
    // when the dialog opens and it has no Cancel. Returns the chosen line.
    virtual int Choose(const std::vector<std::string>& lines) = 0;
};
void InstallMachineChooser(MachineChooser* chooser);

// The dialog's lines: the machine list up to its first free entry.
std::vector<std::string> MachineListLines(const CUsbZ9Q& transport);
