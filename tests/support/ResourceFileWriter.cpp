/*
 * Stores objects through the tools' writer, turning its BuildError into a false result, and writes
 * prefix and block as one binary file.
 */
#include "tests/support/ResourceFileWriter.h"

#include <fstream>

#include "tools/BuildError.h"

namespace testsupport {

bool ResourceFileWriter::Add(const std::string& key, const TStreamable& object) {
    try {
        writer_.Add(key, object);
        return true;
    } catch (const tools::BuildError&) {
        return false;
    }
}

bool ResourceFileWriter::WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& prefix) const {
    std::vector<std::uint8_t> bytes = prefix;
    // Block() returns a fresh vector at each call, so it is kept here: begin and end must come
    // from the same one.
    const std::vector<std::uint8_t> block = Block();
    bytes.insert(bytes.end(), block.begin(), block.end());
    return WriteBytesToFile(path, bytes);
}

bool WriteBytesToFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a write that fails only then is seen by the
    // fail() below.
    out.close();
    return !out.fail();
}

}  // namespace testsupport
