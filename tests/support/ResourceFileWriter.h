#pragma once
// Writes resource blocks for tests and for the sample-world builder: the
// system itself only reads resource files. Built on the project's own
// opstream, so a golden file written by hand checks reader and writer alike.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ObjectStream.h"

namespace testsupport {

class ResourceFileWriter {
public:
    // Stores the object under the key, written with fresh object tables just
    // as TResourceFile::Get reads it back. A key given twice keeps the first
    // object. Returns false when the object could not be written.
    bool Add(const std::string& key, const TStreamable& object);

    // The resource block: header, the objects in the order added, the index.
    std::vector<std::uint8_t> Block() const;

    // Writes prefix + block to a file (the prefix stands for what may come
    // before a resource block, such as an executable stub).
    bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& prefix = {}) const;

private:
    struct Entry {
        std::string key;
        std::uint32_t position;  // relative to the block's start
        std::uint32_t size;
    };
    std::string objects_;  // the bytes after the 12-byte header
    std::vector<Entry> entries_;
};

// An object to be written, owned the way the object streams free it.
struct StreamableDeleter {
    void operator()(TStreamable* object) const { DestroyStreamable(object); }
};
using Record = std::unique_ptr<TStreamable, StreamableDeleter>;

// Writes bytes to a file; false on any failure.
bool WriteBytesToFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace testsupport
