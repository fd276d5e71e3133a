#pragma once
// The sample-world builder's resource writer in the form the tests use: a
// refused object is a false result to check, not a build error, and a file
// may carry bytes in front of its resource block.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ObjectStream.h"
#include "tools/ResourceWriter.h"

namespace testsupport {

class ResourceFileWriter {
public:
    // Stores the object under the key, written with fresh object tables just
    // as TResourceFile::Get reads it back. A key given twice keeps the first
    // object. Returns false when the object could not be stored.
    bool Add(const std::string& key, const TStreamable& object);

    // The resource block: header, the objects in the order added, the index.
    std::vector<std::uint8_t> Block() const { return writer_.Block(); }

    // Writes prefix + block to a file (the prefix stands for what may come
    // before a resource block, such as an executable stub).
    bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& prefix = {}) const;

private:
    tools::ResourceWriter writer_;
};

// An object to be written, owned the way the object streams free it.
struct StreamableDeleter {
    void operator()(TStreamable* object) const { DestroyStreamable(object); }
};
using Record = std::unique_ptr<TStreamable, StreamableDeleter>;

// Writes bytes to a file; false on any failure.
bool WriteBytesToFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace testsupport
