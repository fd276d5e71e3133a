// Load and save of a buffer image in every buffer-file format (16 MB unless
// bench/ImageSize.h is told otherwise; the two formats with 16-bit addresses
// hold 64 KB at most), and the buffer checksum over the large image.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/BenchWorld.h"
#include "bench/ImageSize.h"
#include "bufferfiles/FileIO.h"
#include "bufferfiles/FileTransferRecord.h"
#include "foundation/TBuffer.h"

namespace bench {
namespace {

constexpr std::uint32_t SmallImage = 64u << 10;

// The buffer, the pattern and the record all take their size from here, so the three agree for a
// given format.
std::uint32_t ImageBytes(BufferFileFormat format) {
    return format == FormatMosTechnology || format == FormatTektronixHex ? SmallImage : LargeImageBytes();
}

// A buffer holding the pattern and a transfer record over all of it.
struct Image {
    // The record is zeroed before this body runs, so apart from size and format its fields stay
    // zero.
    explicit Image(BufferFileFormat format) : buffer(ImageBytes(format), 8) {
        const auto data = Pattern(ImageBytes(format));
        buffer.Write(data.data(), 0, data.size());
        record.Size = ImageBytes(format);
        record.Format = format;
    }
    TBuffer buffer;
    FileTransferRecord record{};
};

bool Save(Image& image, const std::string& path) {
    RecentFileIn io(path.c_str(), image.record, image.buffer, true, 8);
    return io.Save(false);
}

bool Load(Image& image, const std::string& path) {
    RecentFileIn io(path.c_str(), image.record, image.buffer, true, 8);
    return io.Load(false);
}

void BM_Save(benchmark::State& state, BufferFileFormat format) {
    CoreWorld world;
    Image image(format);
    const std::string path = (world.Folder() / "image.dat").string();
    bool ok = true;
    // The save stands left of the && so that it runs in every iteration. The other way round, one
    // failure would skip all later saves and the loop would time nothing.
    for (auto _ : state) ok = Save(image, path) && ok;
    if (!ok) state.SkipWithError("the save failed");
    // The rate counts bytes of the image, not of the file, so that formats can be compared
    // although the text formats write larger files. The file size is reported separately below.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.record.Size);
    state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}

void BM_Load(benchmark::State& state, BufferFileFormat format) {
    CoreWorld world;
    Image image(format);
    const std::string path = (world.Folder() / "image.dat").string();
    // Writes the file once, ahead of the timed loop, so only loading is measured.
    if (!Save(image, path)) {
        state.SkipWithError("the file to load could not be written");
        return;
    }
    bool ok = true;
    // Loads into the same buffer each time, so no iteration pays for allocating one.
    for (auto _ : state) ok = Load(image, path) && ok;
    if (!ok) state.SkipWithError("the load failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.record.Size);
}

// Registers a save and a load under the given name. The last statement has no semicolon, since the
// line that uses the macro supplies it. Real time is used because a thread waiting for the disk
// uses no processor time.
#define ORBELIN_FORMAT_BENCHMARKS(name, format)                                                 \
    BENCHMARK_CAPTURE(BM_Save, name, format)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_CAPTURE(BM_Load, name, format)->Unit(benchmark::kMillisecond)->UseRealTime()

ORBELIN_FORMAT_BENCHMARKS(Binary, FormatBinary);
ORBELIN_FORMAT_BENCHMARKS(IntelHex, FormatIntelHex);
ORBELIN_FORMAT_BENCHMARKS(MotorolaS, FormatMotorolaS);
ORBELIN_FORMAT_BENCHMARKS(StraightHex, FormatStraightHex);
ORBELIN_FORMAT_BENCHMARKS(Hp64000Abs, FormatHp64000Abs);
ORBELIN_FORMAT_BENCHMARKS(MosTechnology64K, FormatMosTechnology);
ORBELIN_FORMAT_BENCHMARKS(TektronixHex64K, FormatTektronixHex);

void BM_BufferChecksum(benchmark::State& state) {
    Image image(FormatBinary);
    // DoNotOptimize keeps the compiler from dropping a checksum nobody reads. The second argument
    // is the last address, not the length: 0xFFFFFF for 16 MB.
    for (auto _ : state) benchmark::DoNotOptimize(image.buffer.Checksum(0, image.record.Size - 1));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.record.Size);
}
BENCHMARK(BM_BufferChecksum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bench
