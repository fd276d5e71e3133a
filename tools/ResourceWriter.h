#pragma once
// Writes resource files: the resource block the program's TResourceFile reads.
// Built on the program's own opstream, so the objects carry exactly the bytes
// the readers expect:
//   "FBPR", u32 size after the first 8 bytes, u32 index position,
//   each object as a new-object reference written with fresh object tables,
//   then the index (TResourceCollection) sorted by key in byte order.
// The header is patched in once the index position and the end are known.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ObjectStream.h"

namespace tools {

class ResourceWriter {
public:
    // Stores the object under the key. A key given twice, an empty key or one
    // longer than a stream string holds, and an object the stream refuses are
    // build errors.
    void Add(const std::string& key, const TStreamable& object);

    // The resource block: header, the objects in the order added, the index.
    std::vector<std::uint8_t> Block() const;

    // Writes the block to a temporary file beside the path and renames it
    // over the path, so a failed write leaves the old file whole.
    void WriteFile(const std::filesystem::path& path) const;

    std::size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        std::string key;
        std::uint32_t position;  // relative to the block's start
        std::uint32_t size;
    };
    std::string objects_;  // the bytes after the 12-byte header
    std::vector<Entry> entries_;
};

// Replaces a file through a temporary file and a rename, so a reader sees
// the old bytes or the new ones; a file that is not there yet is written in
// place.
void WriteFileAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace tools
