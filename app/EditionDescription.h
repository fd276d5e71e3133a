#pragma once
// The one place where the two programs differ. Both run the same application
// object and main window; what the USB program and the printer-port program
// do differently (names, files, the connection command, how the link is
// made, opened and closed, the presence check) is read from the description
// of the running edition.

#include <memory>

#include "runtime/Edition.h"

namespace usbport {
class Bus;
}
namespace platform::portkit {
class PortSpace;
}
class CWKSZ9QUApp;

// What the program chose to talk to at start-up: the USB bus of the USB
// program, the port space of the printer-port program. Neither is owned;
// both outlive the application object.
struct ProgrammerAccess {
    usbport::Bus* Bus = nullptr;
    platform::portkit::PortSpace* Ports = nullptr;
};

// The edition's side of the link, from its creation to its close.
class EditionLink {
public:
    virtual ~EditionLink() = default;
    // Before the windows: the link object, stored as the one ProgrammerLink.
    virtual void CreateLink(const ProgrammerAccess& access) = 0;
    // The connection steps of start-up, around the loading of the last state.
    virtual void ConnectBeforeLastState(CWKSZ9QUApp& app) = 0;
    virtual void ConnectAfterLastState(CWKSZ9QUApp& app) = 0;
    // Command 32800.
    virtual void ConnectionCommand(CWKSZ9QUApp& app) = 0;
    // In front of every hardware command: the programmer still answers.
    virtual bool CheckProgrammer() = 0;
    // Exit with a group: the edition's own files beside the last state.
    virtual void SaveEditionState() {}
    // Exit: closes what the link holds; the caller then deletes the link object.
    virtual void CloseLink() = 0;
};

struct EditionDescription {
    Edition Kind;
    const char* ProgramName;
    const char* DocTemplateText;
    // The application title; also the name the window settings are kept under.
    const char* AppTitleText;
    const char* CatalogueFileName;
    // Command 32800 in the Options menu, its key after a tab, and its prompt.
    const char* ConnectionCommandText;
    const char* ConnectionCommandPrompt;
    const char* TaglineText;
    // Driver lines of the About box (DriverInfoLines 0 ..).
    int DriverLineCount;
    // The message log starts its file at once instead of when it first overflows.
    bool LogFileAtStart;
    // The production statistics summary goes to the log at exit.
    bool StatisticsAtExit;
    // The last-state project and the device history carry the programmer's
    // serial; otherwise they keep their common names.
    bool SerialNamedFiles;
    std::unique_ptr<EditionLink> (*MakeLink)();
};

const EditionDescription& UsbEdition();
const EditionDescription& ParallelPortEdition();

// The description of the running program: the one CurrentEdition names
// (the USB edition until an application object chooses).
const EditionDescription& CurrentEditionDescription();
void SetCurrentEditionDescription(const EditionDescription& edition);
