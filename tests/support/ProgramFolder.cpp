#include "tests/support/ProgramFolder.h"

namespace testsupport {

std::filesystem::path ProgramFolder() {
    // Named by the build (tests/support/CMakeLists.txt): the folder every
    // program and plug-in of this build tree lands in.
    return ORBELIN_TEST_PROGRAM_FOLDER;
}

}  // namespace testsupport
