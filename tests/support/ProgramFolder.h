#pragma once
// The program folder of the build these test programs belong to: the
// programs, the printer-port plug-ins, the sounds and the operator's guide
// as the build put them there. A test program finds it on its own, however
// it was started.

#include <filesystem>

namespace testsupport {

std::filesystem::path ProgramFolder();

}  // namespace testsupport
