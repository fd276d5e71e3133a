#pragma once
// The transcript line of a command byte sent over the link, as SimLink and
// the tests' recording links write it (C 2D for CmdSelectSocketReport), built from the command's
// name (link/ProgrammerCommands.h, or the simulated unit's dialect in
// sim/ProgrammerCore.h) so that an expected transcript says which command
// it waits for.

#include <cstdint>
#include <cstdio>
#include <string>

namespace testsupport {

inline std::string WireCommand(std::uint8_t cmd) {
    char text[8];
    std::snprintf(text, sizeof text, "C %02X", static_cast<unsigned>(cmd));
    return text;
}

}  // namespace testsupport
