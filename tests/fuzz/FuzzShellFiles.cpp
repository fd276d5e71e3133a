// The shell's own files: projects and the last state (one format), the
// device-selection history, the recent files and the folder file. The first
// byte chooses which; the rest is the file.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <span>
#include <vector>

#include "app/DeviceSelectDialog.h"
#include "app/LastState.h"
#include "app/ProjectFile.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

void WriteTo(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    if (size < 1) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0: {
            ProjectContents contents;
            ParseProjectFile(std::vector<std::uint8_t>(rest.begin(), rest.end()), contents);
            break;
        }
        case 1: {
            DeviceHistoryState state;
            ReadDeviceHistory(fuzzsupport::WriteScratch("SelDev.dat", rest), state);
            break;
        }
        case 2: {
            WriteTo(RecentFilePath(), rest);
            RecentList dataFiles;
            RecentList projects;
            ReadRecentFile(dataFiles, projects);
            break;
        }
        default:
            WriteTo(FolderFilePath(), rest);
            ReadFolderFile();
            break;
    }
    return 0;
}
