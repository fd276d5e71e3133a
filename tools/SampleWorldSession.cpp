/*
 * Stands the core on a freshly written sample world; the order matters, because the module image
 * is read back from the folder that was just filled before it is installed.
 */
#include "tools/SampleWorldSession.h"

#include <fstream>
#include <iterator>

#include "foundation/Utilities.h"
#include "runtime/ModuleHelpers.h"
#include "tools/SampleWorld.h"

namespace tools {

void InstallSampleWorld(const std::filesystem::path& folder, std::vector<std::uint8_t>& image) {
    WriteSampleWorld(folder);
    ProgramFolder = folder;
    std::ifstream in(folder / ModuleImageFile, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    InstallModuleConfigImage(image);
}

}  // namespace tools
