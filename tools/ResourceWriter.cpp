#include "tools/ResourceWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "foundation/ResourceFile.h"
#include "foundation/StagedFiles.h"
#include "tools/BuildError.h"

namespace tools {

namespace {
// A stream string holds at most 254 characters (255 marks a null string).
constexpr std::size_t MaxKeyLength = 254;

// Creates the file and writes the bytes straight into it: a file that was
// not there has no reader to see a part of it, so it needs neither the
// temporary name nor the rename. False, leaving nothing behind, when the
// file is there already or cannot be created or written.
bool WriteNewFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool written = WriteAll(fd, bytes.data(), bytes.size());
    if (::close(fd) != 0) written = false;
    if (!written) ::unlink(path.c_str());
    return written;
}
}  // namespace

void ResourceWriter::Add(const std::string& key, const TStreamable& object) {
    if (key.empty() || key.size() > MaxKeyLength) throw BuildError("resource key '" + key + "' cannot be stored");
    for (const Entry& entry : entries_) {
        if (entry.key == key) throw BuildError("resource key '" + key + "' given twice");
    }
    // A fresh stream per object: the reader positions its stream for every
    // Get, which forgets the objects read before, so no object may refer
    // back into another one.
    std::stringbuf buffer(std::ios::out | std::ios::binary);
    opstream os(&buffer);
    os.WriteObject(&object);
    if (!os.good()) throw BuildError("the object under '" + key + "' cannot be written");
    const std::string bytes = buffer.str();
    const std::size_t position = ResourceHeaderSize + objects_.size();
    if (position + bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw BuildError("resource block too large");
    }
    entries_.push_back({key, static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(bytes.size())});
    objects_ += bytes;
}

std::vector<std::uint8_t> ResourceWriter::Block() const {
    RegisterResourceFileStreamClasses();

    TResourceCollection index;
    for (const Entry& entry : entries_) {
        char* key = new char[entry.key.size() + 1];
        entry.key.copy(key, entry.key.size());
        key[entry.key.size()] = '\0';
        index.Insert(new ResourceIndexEntry{entry.position, entry.size, key});
    }

    std::stringbuf buffer(std::ios::out | std::ios::binary);
    opstream os(&buffer);
    const auto indexPosition = static_cast<std::uint32_t>(ResourceHeaderSize + objects_.size());
    os.WriteLong(0);  // the header, patched in below
    os.WriteLong(0);
    os.WriteLong(0);
    os.WriteBytes(objects_.data(), objects_.size());
    os.WriteObject(&index);
    const auto end = static_cast<std::uint32_t>(os.tellp());
    os.seekp(0);
    os.WriteLong(ResourceSignature);
    os.WriteLong(end - 8);
    os.WriteLong(indexPosition);
    const bool written = os.good();
    index.ReleaseDependents();
    if (!written) throw BuildError("the resource index cannot be written");

    const std::string bytes = buffer.str();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void ResourceWriter::WriteFile(const std::filesystem::path& path) const {
    WriteFileAtomically(path, Block());
}

// Not flushed to the disk before the rename, unlike the program's own saves:
// what is written here is built again from its description whenever it is
// lost, and every test case writes a whole sample world, where waiting for
// the disk at each file would cost more than the case itself on a busy machine.
// For the same reason a file that is not there yet (every file of a fresh
// scratch folder) is written in place.
void WriteFileAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    if (WriteNewFile(path, bytes)) return;
    const std::filesystem::path temp = TempNameBeside(path.parent_path(), path.filename().string(), ".tmp");
    std::error_code ignored;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::filesystem::remove(temp, ignored);
            throw BuildError("cannot write " + path.string());
        }
    }
    std::error_code renamed;
    std::filesystem::rename(temp, path, renamed);
    if (renamed) {
        std::filesystem::remove(temp, ignored);
        throw BuildError("cannot write " + path.string() + ": " + renamed.message());
    }
}

}  // namespace tools
