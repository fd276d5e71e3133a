// The loads and saves bench/run.sh holds against srec_cat, as processes of
// their own, so that their time and peak memory are taken the same way as
// srec_cat's: from process start to exit, the peak resident set from the
// kernel.
//
//   orbelin_filetool write FORMAT FILE          the benchmark image (bench/ImageSize.h) saved in the format
//   orbelin_filetool load FORMAT FILE           the file loaded into an erased buffer of that size
//   orbelin_filetool convert FORMAT IMAGE FILE  a binary image loaded, then saved in the format
//   orbelin_filetool measure PROGRAM [ARG...]   runs the program; prints its seconds, peak KB and processor seconds
//
// FORMAT is intel, motorola or binary. A load or save runs as the program's
// remembered-file load and save do, without dialogs.

#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ImageSize.h"
#include "bufferfiles/FileIO.h"
#include "bufferfiles/FileTransferRecord.h"
#include "foundation/SystemSettings.h"
#include "foundation/TBuffer.h"

extern char** environ;

namespace {

bool FormatNamed(std::string_view name, BufferFileFormat& format) {
    if (name == "intel") {
        format = FormatIntelHex;
    } else if (name == "motorola") {
        format = FormatMotorolaS;
    } else if (name == "binary") {
        format = FormatBinary;
    } else {
        return false;
    }
    return true;
}

// The buffer and its transfer settings: the whole image, from address 0.
struct Transfer {
    explicit Transfer(BufferFileFormat format) : buffer(bench::LargeImageBytes(), 8) {
        record.Size = bench::LargeImageBytes();
        record.Format = format;
    }
    bool Load(const std::string& path) {
        RecentFileIn io(path.c_str(), record, buffer, true, 8);
        return io.Load(false);
    }
    bool Save(const std::string& path) {
        RecentFileIn io(path.c_str(), record, buffer, true, 8);
        return io.Save(false);
    }
    TBuffer buffer;
    FileTransferRecord record{};
};

// Bytes that look like code rather than a fill, so that no format's writer
// or reader has it easy.
std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::uint32_t state = 0x12345678;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// A scratch data folder for the temporary files of a load or save.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orbelin_filetool_XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

int Measure(char** argv) {
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return 1;
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) return 1;
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const auto cpuSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    std::printf("%.6f\t%ld\t%.6f\n", seconds.count(), usage.ru_maxrss,
                cpuSeconds(usage.ru_utime) + cpuSeconds(usage.ru_stime));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: orbelin_filetool write|load FORMAT FILE\n"
                 "       orbelin_filetool convert FORMAT IMAGE FILE\n"
                 "       orbelin_filetool measure PROGRAM [ARG...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string_view(argv[1]) == "measure") return Measure(argv + 2);
    BufferFileFormat format = FormatBinary;
    if (argc < 4 || !FormatNamed(argv[2], format)) return Usage();
    const std::string_view command = argv[1];
    // The temporary files of a load go to a scratch data folder.
    ScratchFolder data;
    const std::string folder = data.Path().string() + "/";
    std::snprintf(SystemSettings.DataFolder, sizeof SystemSettings.DataFolder, "%s", folder.c_str());
    if (command == "write" && argc == 4) {
        Transfer transfer(format);
        const std::vector<std::uint8_t> image = Pattern(bench::LargeImageBytes());
        transfer.buffer.Write(image.data(), 0, image.size());
        return transfer.Save(argv[3]) ? 0 : 1;
    }
    if (command == "load" && argc == 4) return Transfer(format).Load(argv[3]) ? 0 : 1;
    if (command == "convert" && argc == 5) {
        Transfer image(FormatBinary);
        if (!image.Load(argv[3])) return 1;
        image.record.Format = format;
        return image.Save(argv[4]) ? 0 : 1;
    }
    return Usage();
}
