/*
 * Gives each test a scratch folder, an erased buffer and a fresh transfer record, and moves plain
 * bytes between test code, files and that buffer. LoadAs and SaveAs use one fixed file name each
 * in the folder and run the remembered-file transfer with the record, blankIsFF and dataWidth as
 * the test last left them. SetUp has to run first, because the helpers dereference buffer and
 * build their paths from folder.
 */
#include "tests/bufferfiles/TransferFixture.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "bufferfiles/FileIO.h"
#include "foundation/SystemSettings.h"

namespace bufferfilestest {

void TransferFixture::SetUp() {
    CoreFixture::SetUp();
    folder = scratch.Path();
    ASSERT_FALSE(folder.empty());
    const std::string data = folder.string() + "/";
    // Strictly less, because the copy below also takes the terminating null, data.size() + 1 bytes
    // in all.
    ASSERT_LT(data.size(), sizeof SystemSettings.DataFolder);
    std::memcpy(SystemSettings.DataFolder, data.c_str(), data.size() + 1);
    buffer = std::make_unique<TBuffer>(0x40000, 8);
    record = FileTransferRecord{};
    record.Size = 0x40000;
    shell::SetTransferDialogs(&dialogs);
}

void TransferFixture::TearDown() {
    // The shell holds a plain pointer to the dialogs member, so it is withdrawn before the fixture
    // is destroyed.
    shell::SetTransferDialogs(nullptr);
    CoreFixture::TearDown();
}

std::filesystem::path TransferFixture::WriteFile(const std::string& name, const Bytes& bytes) const {
    const auto path = folder / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

Bytes TransferFixture::ReadFile(const std::filesystem::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes TransferFixture::BufferBytes(std::size_t address, std::size_t count) const {
    Bytes bytes(count);
    // Shrinks the result to the count Read returns, so a short read fails a comparison instead of
    // being padded with zeros.
    bytes.resize(buffer->Read(bytes.data(), static_cast<BufferAddress>(address), count));
    return bytes;
}

void TransferFixture::SetBufferBytes(std::size_t address, const Bytes& bytes) {
    buffer->Write(bytes.data(), static_cast<BufferAddress>(address), bytes.size());
}

std::vector<std::string> TransferFixture::FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

bool TransferFixture::LoadAs(std::uint16_t format, const Bytes& file) {
    const auto path = WriteFile("input.dat", file);
    record.Format = format;
    // A named string keeps the pointer given to RecentFileIn valid until Load has finished.
    const std::string name = path.string();
    RecentFileIn io(name.c_str(), record, *buffer, blankIsFF, dataWidth);
    return io.Load(false);
}

Bytes TransferFixture::SaveAs(std::uint16_t format, bool* result) {
    const auto path = folder / "output.dat";
    // Without this, a save that wrote nothing could return the bytes of an earlier save in the
    // same test.
    std::filesystem::remove(path);
    record.Format = format;
    const std::string name = path.string();
    RecentFileIn io(name.c_str(), record, *buffer, blankIsFF, dataWidth);
    const bool ok = io.Save(false);
    if (result != nullptr) *result = ok;
    return std::filesystem::exists(path) ? ReadFile(path) : Bytes{};
}

}  // namespace bufferfilestest
