#include "tests/support/ResourceFileWriter.h"

#include <fstream>
#include <sstream>

#include "foundation/ResourceFile.h"

namespace testsupport {

bool ResourceFileWriter::Add(const std::string& key, const TStreamable& object) {
    for (const Entry& entry : entries_) {
        if (entry.key == key) return false;
    }
    std::stringbuf buffer(std::ios::out | std::ios::binary);
    opstream os(&buffer);
    os.WriteObject(&object);
    if (!os.good()) return false;
    const std::string bytes = buffer.str();
    entries_.push_back({key, static_cast<std::uint32_t>(ResourceHeaderSize + objects_.size()),
                        static_cast<std::uint32_t>(bytes.size())});
    objects_ += bytes;
    return true;
}

std::vector<std::uint8_t> ResourceFileWriter::Block() const {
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
    const std::uint32_t indexPosition = static_cast<std::uint32_t>(ResourceHeaderSize + objects_.size());
    os.WriteLong(0);  // header, filled in below
    os.WriteLong(0);
    os.WriteLong(0);
    os.WriteBytes(objects_.data(), objects_.size());
    os.WriteObject(&index);
    const std::uint32_t end = static_cast<std::uint32_t>(os.tellp());
    os.seekp(0);
    os.WriteLong(ResourceSignature);
    os.WriteLong(end - 8);
    os.WriteLong(indexPosition);
    index.ReleaseDependents();

    const std::string bytes = buffer.str();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

bool ResourceFileWriter::WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& prefix) const {
    std::vector<std::uint8_t> bytes = prefix;
    const std::vector<std::uint8_t> block = Block();
    bytes.insert(bytes.end(), block.begin(), block.end());
    return WriteBytesToFile(path, bytes);
}

bool WriteBytesToFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

}  // namespace testsupport
