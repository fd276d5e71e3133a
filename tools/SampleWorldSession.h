#pragma once
// How a process other than the programs (the end-to-end tests) stands the
// core on the sample world; ResetCoreRecords (runtime/CoreRecords.h) takes it
// down again, so that the next start finds the records as the first one did.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tools {

// Writes the sample world into the folder and makes it the program folder;
// the module configuration image is read from it into `image` and
// installed. The core keeps a view of the image, so the caller keeps `image`
// unchanged until ResetCoreRecords.
void InstallSampleWorld(const std::filesystem::path& folder, std::vector<std::uint8_t>& image);

}  // namespace tools
