/*
 * Finds the resource block inside a larger file, loads its index once, and then serves records by
 * key, each read from the stream on demand. The constructor moves the base to the block found, and
 * later seeks add that base to the block-relative positions kept in the index. Get and Flush share
 * the one stream, so both seek before they read or write. The index class supplies the per-entry
 * hooks (key, read, write, free), and ResourceKey builds the text keys of numbered records.
 */
#include "foundation/ResourceFile.h"

#include <cstdio>
#include <string>

// --- TResourceCollection ---------------------------------------------------

TResourceCollection::TResourceCollection() : TNSCollection(0, 8), TStringCollection() {}

// TNSCollection is a virtual base, so each constructor here has to initialise it itself; the
// initialiser inside TStringCollection is ignored.
TResourceCollection::TResourceCollection(StreamableInit)
    : TNSCollection(streamableInit), TStringCollection(streamableInit) {}

const void* TResourceCollection::ItemKey(const void* item) const {
    return item != nullptr ? static_cast<const ResourceIndexEntry*>(item)->key : nullptr;
}

void* TResourceCollection::ReadElement(ipstream& is) {
    const std::uint32_t position = is.ReadLong();
    const std::uint32_t size = is.ReadLong();
    char* key = is.ReadString();
    // One check covers all three reads, because a failed stream stays bad and gives 0 or null from
    // then on. On success the entry takes over the key array.
    if (!is.good()) {
        delete[] key;
        return nullptr;
    }
    return new ResourceIndexEntry{position, size, key};
}

void TResourceCollection::WriteElement(opstream& os, void* item) const {
    const auto* entry = static_cast<const ResourceIndexEntry*>(item);
    os.WriteLong(entry->position);
    os.WriteLong(entry->size);
    os.WriteString(entry->key);
}

void TResourceCollection::DeleteItem(void* item) {
    auto* entry = static_cast<ResourceIndexEntry*>(item);
    if (entry == nullptr) return;
    // The entry has no destructor, so its key array must be freed first.
    delete[] entry->key;
    delete entry;
}

TStreamable* TResourceCollection::Build() {
    return new TResourceCollection(streamableInit);
}

const StreamClassRecord TResourceCollection::Record = {"TResourceCollection", &TResourceCollection::Build};

void RegisterResourceFileStreamClasses() {
    RegisterStreamClass(TResourceCollection::Record);
}

// --- keys ------------------------------------------------------------------

std::string ResourceKey(ResourceKind kind, int code) {
    // The order must match ResourceKind, whose value is the index; the mask below keeps that index
    // within the eight letters.
    static constexpr char KindLetters[] = "DMPFWNAX";
    // The code is a signed 16-bit value widened to 32 bits before it is
    // printed, which is how the family files store the keys of 0x8000 up.
    const auto widened = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(code)));
    char text[16];
    // Kind 0 with code 0x1F gives "D1f"; with 0x8000 the sign extension gives "Dffff8000". The
    // longest key takes 10 bytes with its terminator.
    std::snprintf(text, sizeof text, "%c%x", KindLetters[static_cast<unsigned>(kind) & 7u], widened);
    return text;
}

// --- TResourceFile ---------------------------------------------------------

namespace {

// Gives the end as an absolute offset and restores the read position. A buffer that cannot seek
// counts as length 0, so the header search ends without reading.
std::streamoff StreamLength(ipstream& is) {
    std::streambuf* buffer = is.rdbuf();
    if (buffer == nullptr) return 0;
    const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    if (here != std::streampos(std::streamoff(-1))) buffer->pubseekpos(here, std::ios::in);
    return end == std::streampos(std::streamoff(-1)) ? 0 : std::streamoff(end);
}

}  // namespace

TResourceFile::TResourceFile(std::unique_ptr<fpstream> aStream) : stream(std::move(aStream)) {
    if (stream != nullptr && stream->good()) {
        const std::streampos start = stream->tellg();
        base = start == std::streampos(std::streamoff(-1)) ? 0 : std::streamoff(start);
        if (FindHeader(StreamLength(*stream))) {
            // The index position is the third u32 of the header, behind the signature and the
            // size.
            stream->seekg(base + 8);
            indexPosition = stream->ReadLong();
            stream->seekg(base + static_cast<std::streamoff>(indexPosition));
            // The destructor frees the index, so only a newly built object may be taken here.
            index = stream->ReadOwnedObject<TResourceCollection>();
        }
    }
    if (index == nullptr) {
        // No block, or an index that cannot be read or is something else:
        // an empty index, so every Get reports the record missing.
        index = new TResourceCollection();
    }
}

TResourceFile::~TResourceFile() {
    // Must run before the index is destroyed, since it writes the index out.
    Flush();
    DestroyObject(index);
}

bool TResourceFile::FindHeader(std::streamoff length) {
    std::streamoff position = base;
    // Both the position and the length count from the start of the file; a header needs 8 bytes to
    // be examined.
    while (position + 8 <= length) {
        stream->seekg(position);
        const std::uint16_t signature = stream->ReadWord();
        const std::uint16_t second = stream->ReadWord();
        const std::uint32_t third = stream->ReadLong();
        if (!stream->good()) return false;

        if (signature == StubSignature) {
            // Executable stub: second = bytes in the last 512-byte page (0 for
            // a full page), low word of third = number of pages.
            const std::streamoff pages = third & 0xFFFFu;
            // With 3 pages and 144 bytes in the last one, the shortfall is 368 and the step 1536 -
            // 368 = 1168.
            const std::streamoff shortfall = (512 - (second % 512)) % 512;
            const std::streamoff step = pages * 512 - shortfall;
            // A stub that ends where it starts (or before) would send the
            // search round for ever.
            if (step <= 0) return false;
            position += step;
        } else if (signature == BlockSignature) {
            if (second == ResourceBlockType) {
                base = position;
                headerFound = true;
                return true;
            }
            // A size of 0x25 gives a step of 0x20 + 16 = 48. The step is at least 16, so the
            // search always advances.
            position += static_cast<std::streamoff>(third & ~0xFu) + 16;
        } else {
            return false;
        }
    }
    return false;
}

TStreamable* TResourceFile::Get(std::string_view key) {
    if (stream == nullptr || index == nullptr) return nullptr;
    // A string_view need not end in a NUL, but the lookup takes a C string.
    const std::string wanted(key);
    std::int32_t at = 0;
    if (!index->FindKey(wanted.c_str(), at)) return nullptr;
    const auto* entry = static_cast<const ResourceIndexEntry*>(index->ItemAt(at));
    if (entry == nullptr) return nullptr;
    // A record that failed to read before must not make the others missing.
    if (stream->is_open()) stream->clear();
    stream->seekg(base + static_cast<std::streamoff>(entry->position));
    return stream->ReadObject();
}

TStreamable* TResourceFile::CheckClass(TStreamable* object, bool (*isWanted)(TStreamable*)) {
    if (object == nullptr || isWanted(object)) return object;
    // The caller receives only null, so the rejected object has to be freed here.
    DestroyStreamable(object);
    return nullptr;
}

void TResourceFile::Flush() {
    if (modified == 0 || stream == nullptr) return;
    // The index goes out before the header because the block size is known only once the index has
    // been written.
    stream->seekp(base + static_cast<std::streamoff>(indexPosition));
    stream->WriteObject(index);
    const std::streamoff end = stream->tellp();
    stream->seekp(base);
    stream->WriteLong(ResourceSignature);
    // The size leaves out the signature and itself: a block at 1168 whose index ends at 5000
    // stores 5000 - 1168 - 8 = 3824.
    stream->WriteLong(static_cast<std::uint32_t>(end - base - 8));
    stream->WriteLong(indexPosition);
    stream->flush();
    modified = 0;
}
