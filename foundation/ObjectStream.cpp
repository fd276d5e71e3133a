/*
 * Stores object graphs in a byte stream and rebuilds them, using a registry that maps class names
 * to build functions. opstream numbers the objects as it writes them and puts a short
 * back-reference where one occurs again; ipstream numbers them in the same order as it reads, so
 * the two tables must start afresh at matching positions. Errors collect in the stream state:
 * after a failure writes do nothing and reads give zeros or null, so callers test good(). Classes
 * have to be registered before their objects are written or read. The file streams at the end
 * attach a file buffer to the same machinery.
 */
#include "foundation/ObjectStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/Collections.h"
#include "platform/ByteOrder.h"

// --- objects ----------------------------------------------------------------

TObject::~TObject() = default;

// Called by DestroyObject while the object is still whole, before any destructor runs. The base
// class has nothing to release.
void TObject::ReleaseDependents() {}

TStreamable::~TStreamable() = default;

// A plain delete would skip ReleaseDependents, so objects derived from TObject have to be
// destroyed through here. Null is accepted and ignored.
void DestroyObject(TObject* object) {
    if (object == nullptr) return;
    object->ReleaseDependents();
    delete object;
}

// The dynamic_cast finds out at run time whether the object is also a TObject. If so it gets the
// two-step destruction of DestroyObject; otherwise its virtual destructor is enough.
void DestroyStreamable(TStreamable* object) {
    if (object == nullptr) return;
    if (TObject* whole = dynamic_cast<TObject*>(object)) {
        DestroyObject(whole);
    } else {
        delete object;
    }
}

// --- stream class registry -------------------------------------------------

namespace {

// The registered classes, sorted by name in byte order, no duplicates. The
// records are static and not owned.
class TStreamableTypes final : public TNSSortedCollection {
public:
    // TNSCollection is a virtual base, so the most derived class has to initialise it itself; the
    // arguments given by TNSSortedCollection are not used for it.
    TStreamableTypes() : TNSCollection(5, 5), TNSSortedCollection(5, 5) { ownsItems = 0; }

    const void* ItemKey(const void* item) const override { return static_cast<const StreamClassRecord*>(item)->name; }
    int CompareKeys(const void* itemKey, const void* key) const override {
        return std::strcmp(static_cast<const char*>(itemKey), static_cast<const char*>(key));
    }
};

// Starts as a constant null and is filled by the first registration, so registering during static
// initialisation does not depend on the order in which source files are initialised.
TStreamableTypes* streamTypes = nullptr;

}  // namespace

// The registry keeps the address of the record, not a copy, so the record must live as long as the
// registry. A record without a name or a build function is ignored.
void RegisterStreamClass(const StreamClassRecord& record) {
    if (record.name == nullptr || record.build == nullptr) return;
    if (streamTypes == nullptr) streamTypes = new TStreamableTypes;
    streamTypes->Insert(const_cast<StreamClassRecord*>(&record));
}

// Gives null for an unknown name, a null name or an empty registry. ReadObject uses the record to
// build an object; WriteObject only checks that there is one.
const StreamClassRecord* FindStreamClass(const char* name) {
    if (streamTypes == nullptr || name == nullptr) return nullptr;
    std::int32_t index = 0;
    if (!streamTypes->FindKey(name, index)) return nullptr;
    return static_cast<const StreamClassRecord*>(streamTypes->ItemAt(index));
}

// Resetting the pointer lets a later RegisterStreamClass start a new registry, and makes a second
// call harmless.
void DeleteStreamRegistry() {
    DestroyObject(streamTypes);
    streamTypes = nullptr;
}

// --- object tables of the streams ------------------------------------------

// The objects read since the stream was opened or positioned, in reading
// order, so an object's index is its position. They belong to whoever read
// them, never to the table.
class TPReadObjects final : public TNSCollection {
public:
    TPReadObjects() : TNSCollection(5, 5) { ownsItems = 0; }

    // Empties the slot instead of removing it, because positions are the indices used by
    // back-references. With objects 0, 1 and 2, forgetting 1 leaves 2 in its place, and a later
    // reference to 1 finds null, which ReadObject treats as a broken stream.
    void Forget(const TStreamable* object) {
        for (std::int32_t i = 0; i < count; ++i) {
            if (items[i] == object) items[i] = nullptr;
        }
    }
};

namespace {

struct WrittenObject {
    const void* address;
    std::uint32_t index;
};

}  // namespace

// The objects written since the stream was opened or positioned, sorted by
// address, each with its index.
class TPWrittenObjects final : public TNSSortedCollection {
public:
    TPWrittenObjects() : TNSCollection(5, 5), TNSSortedCollection(5, 5) {}
    // The entries must be deleted here: once the base destructor runs, a virtual call no longer
    // reaches the DeleteItem below.
    ~TPWrittenObjects() override { DeleteAllItems(); }

    const void* ItemKey(const void* item) const override { return static_cast<const WrittenObject*>(item)->address; }
    // Compares the addresses as integers, since the order of pointers to unrelated objects is not
    // defined by the language for the plain operators.
    int CompareKeys(const void* itemKey, const void* key) const override {
        const auto a = reinterpret_cast<std::uintptr_t>(itemKey);
        const auto b = reinterpret_cast<std::uintptr_t>(key);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    void DeleteItem(void* item) override { delete static_cast<WrittenObject*>(item); }

    // The index of an object written before, or -1.
    std::int64_t Find(const void* address) const {
        // The 64-bit result keeps -1 distinct from the whole range of 32-bit indices.
        std::int32_t at = 0;
        if (!FindKey(address, at)) return -1;
        return static_cast<const WrittenObject*>(ItemAt(at))->index;
    }
    // Hands out indices from 0 in the order of first writing, which is the order in which
    // ReadObject fills its own table.
    std::uint32_t Enter(const void* address) {
        Insert(new WrittenObject{address, nextIndex});
        return nextIndex++;
    }
    // The numbering restarts together with the table, as it does on the reading side after seekg.
    void Clear() {
        DeleteAllItems();
        nextIndex = 0;
    }

private:
    std::uint32_t nextIndex = 0;
};

// --- pstream ---------------------------------------------------------------

pstream::~pstream() = default;

// --- ipstream --------------------------------------------------------------

namespace {

// An object is stored in one of three forms: a null as the single byte 0; a known object as 1 and
// a 16-bit index; a new one as 2, "[", its class name, its body and "]". A class named "TNode"
// thus begins with the bytes 2, '[', 5 and the five letters.
constexpr std::uint8_t TagNull = 0;
constexpr std::uint8_t TagReference = 1;
constexpr std::uint8_t TagNewObject = 2;
constexpr std::uint8_t ObjectOpen = '[';
constexpr std::uint8_t ObjectClose = ']';
// Takes the place of a length byte to mark a null string, so real strings hold at most 254
// characters.
constexpr std::uint8_t NullStringLength = 255;
// Longest class name ReadObject accepts; its local buffer is one larger for the terminator.
constexpr std::size_t MaxClassNameLength = 127;

}  // namespace

ipstream::ipstream() : readObjects(std::make_unique<TPReadObjects>()) {}

ipstream::ipstream(std::streambuf* buffer) : pstream(buffer), readObjects(std::make_unique<TPReadObjects>()) {}

ipstream::~ipstream() = default;

// Reads all n bytes or fails. If 4 bytes are asked for and 1 arrives, the other 3 are zeroed, the
// stream turns bad and the result is false. On a stream that is already bad nothing is read and
// the whole destination is zeroed.
bool ipstream::Fetch(void* destination, std::size_t n) {
    auto* out = static_cast<char*>(destination);
    std::size_t got = 0;
    if (good() && bp != nullptr && n > 0) {
        const std::streamsize read = bp->sgetn(out, static_cast<std::streamsize>(n));
        got = read > 0 ? static_cast<std::size_t>(read) : 0;
    }
    if (got == n && good()) return true;
    // A short read: what was asked for is not there, so the stream is bad
    // and the caller sees zeros.
    std::memset(out + got, 0, n - got);
    setstate(badbit);
    return false;
}

// A failed read gives 0, the same as a stored 0, so the caller must look at good() before relying
// on the value.
std::uint8_t ipstream::ReadByte() {
    std::uint8_t b[1];
    return Fetch(b, 1) ? b[0] : 0;
}

std::uint16_t ipstream::ReadWord() {
    std::uint8_t b[2];
    return Fetch(b, 2) ? platform::GetLe16(b) : 0;
}

std::uint32_t ipstream::ReadLong() {
    std::uint8_t b[4];
    return Fetch(b, 4) ? platform::GetLe32(b) : 0;
}

void ipstream::ReadBytes(void* destination, std::size_t n) {
    if (n == 0) return;
    Fetch(destination, n);
}

// The caller owns the result and frees it with delete[]. Null means either a stored null string or
// a failed read, told apart by good(); an empty string comes back as an allocated "".
char* ipstream::ReadString() {
    const std::uint8_t length = ReadByte();
    if (!good() || length == NullStringLength) return nullptr;
    char* text = new char[length + 1u];
    if (!Fetch(text, length)) {
        delete[] text;
        return nullptr;
    }
    text[length] = '\0';
    return text;
}

char* ipstream::ReadString(char* buffer, std::size_t size) {
    const std::uint8_t length = ReadByte();
    if (!good()) return nullptr;
    if (length == NullStringLength) return nullptr;
    // size counts the terminator, so a buffer of 8 takes up to 7 characters. Zero is tested first
    // because size - 1 would wrap round to a huge number.
    if (buffer == nullptr || size == 0 || length > size - 1) {
        // The record cannot hold what was stored; reading on would start
        // inside the string, so the record counts as unreadable.
        setstate(badbit);
        return nullptr;
    }
    if (!Fetch(buffer, length)) {
        // Part of the text may have arrived; the buffer is emptied so that no cut string is left
        // in it.
        buffer[0] = '\0';
        return nullptr;
    }
    buffer[length] = '\0';
    return buffer;
}

// Null is returned for a stored null as well as for a failure; only good() tells which. lastWasNew
// reports to CheckClass whether the object was built by this call or was known before.
TStreamable* ipstream::ReadObject() {
    lastWasNew = false;
    const std::uint8_t tag = ReadByte();
    if (!good()) return nullptr;

    switch (tag) {
        case TagNull:
            return nullptr;

        case TagReference: {
            const std::uint16_t at = ReadWord();
            if (!good()) return nullptr;
            auto* object = static_cast<TStreamable*>(readObjects->ItemAt(at));
            // An index that names no object read before (or one whose read
            // failed) is a broken stream, not a null reference.
            if (object == nullptr) setstate(badbit);
            return object;
        }

        case TagNewObject: {
            if (ReadByte() != ObjectOpen || !good()) {
                setstate(badbit);
                return nullptr;
            }
            const std::uint8_t nameLength = ReadByte();
            if (!good() || nameLength > MaxClassNameLength) {
                setstate(badbit);
                return nullptr;
            }
            char name[MaxClassNameLength + 1];
            if (!Fetch(name, nameLength)) return nullptr;
            name[nameLength] = '\0';

            const StreamClassRecord* record = FindStreamClass(name);
            // Bodies may call ReadObject again, so nesting counts the bodies currently open and
            // stops the recursion at MaxObjectNesting before another object is built.
            TStreamable* object = record != nullptr && nesting < MaxObjectNesting ? record->build() : nullptr;
            if (object == nullptr) {
                setstate(badbit);
                return nullptr;
            }
            // The index is taken before the body so the body may refer back.
            readObjects->Insert(object);
            ++nesting;
            TStreamable* result = object->Read(*this);
            --nesting;
            const std::uint8_t close = ReadByte();
            if (result != object || !good() || close != ObjectClose) {
                // The body did not end where its "]" is: whatever was built
                // cannot be trusted, and nothing after it is read.
                setstate(badbit);
                readObjects->Forget(object);
                DestroyStreamable(object);
                return nullptr;
            }
            // Set only now because reading the body may have called ReadObject for inner objects,
            // which change the flag.
            lastWasNew = true;
            return object;
        }

        default:
            setstate(badbit);
            return nullptr;
    }
}

// Must directly follow the ReadObject that delivered the object, as it relies on lastWasNew. An
// object of the wrong class is destroyed only if it was just built; one reached by reference
// belongs to an earlier reader and is left alone.
TStreamable* ipstream::CheckClass(TStreamable* object, bool (*isWanted)(TStreamable*), bool owned) {
    if (object == nullptr) return nullptr;
    const bool isNew = lastWasNew;
    if (owned && !isNew) {
        // Another field already owns this object; taking it again would free
        // it twice.
        setstate(badbit);
        return nullptr;
    }
    if (isWanted(object)) return object;
    setstate(badbit);
    if (isNew) {
        readObjects->Forget(object);
        DestroyStreamable(object);
    }
    return nullptr;
}

// Drops the table without destroying the objects, which belong to whoever read them.
void ipstream::ForgetObjects() {
    readObjects->ForgetAllItems();
    lastWasNew = false;
}

// The table is emptied even if the seek fails. Back-references after the new position count from 0
// again, so it has to be a place where the writer's numbering restarted too. An earlier error
// state is not cleared.
ipstream& ipstream::seekg(std::streampos position) {
    if (bp == nullptr || bp->pubseekpos(position, std::ios::in) == std::streampos(std::streamoff(-1))) {
        setstate(badbit);
    }
    ForgetObjects();
    return *this;
}

std::streampos ipstream::tellg() {
    if (bp == nullptr) return std::streampos(std::streamoff(-1));
    return bp->pubseekoff(0, std::ios::cur, std::ios::in);
}

// An end that cannot be determined gives the largest value, so a count checked against it is not
// refused for that reason. With knownEnd at 100 and the position at 60 the result is 40; at or
// past the end it is 0.
std::uint64_t ipstream::BytesLeft() {
    if (bp == nullptr) return 0;
    const std::streampos here = bp->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(std::streamoff(-1))) return std::numeric_limits<std::uint64_t>::max();
    if (knownEnd >= 0) {
        // The readers ask before every count they trust; a seek to the end
        // and back would drop the file's read buffer each time.
        const std::streamoff left = knownEnd - std::streamoff(here);
        return left > 0 ? static_cast<std::uint64_t>(left) : 0;
    }
    const std::streampos end = bp->pubseekoff(0, std::ios::end, std::ios::in);
    // The read position is put back before the end is examined, so a failed seek to the end does
    // not skip this step.
    bp->pubseekpos(here, std::ios::in);
    if (end == std::streampos(std::streamoff(-1))) return std::numeric_limits<std::uint64_t>::max();
    const std::streamoff left = std::streamoff(end) - std::streamoff(here);
    return left > 0 ? static_cast<std::uint64_t>(left) : 0;
}

// --- opstream --------------------------------------------------------------

opstream::opstream() : writtenObjects(std::make_unique<TPWrittenObjects>()) {}

opstream::opstream(std::streambuf* buffer) : pstream(buffer), writtenObjects(std::make_unique<TPWrittenObjects>()) {}

opstream::~opstream() = default;

// Does nothing once the stream is bad, so a series of writes can be checked once at its end. A
// partial write counts as a failure.
void opstream::Put(const void* data, std::size_t n) {
    if (!good() || n == 0) return;
    if (bp == nullptr ||
        bp->sputn(static_cast<const char*>(data), static_cast<std::streamsize>(n)) != static_cast<std::streamsize>(n)) {
        setstate(badbit);
    }
}

void opstream::WriteByte(std::uint8_t value) {
    Put(&value, 1);
}

void opstream::WriteWord(std::uint16_t value) {
    std::uint8_t b[2];
    platform::PutLe16(b, value);
    Put(b, 2);
}

void opstream::WriteLong(std::uint32_t value) {
    std::uint8_t b[4];
    platform::PutLe32(b, value);
    Put(b, 4);
}

void opstream::WriteBytes(const void* data, std::size_t n) {
    Put(data, n);
}

// Null is written as the single byte 255, an empty string as the single byte 0. A text of 255
// characters or more writes nothing and turns the stream bad.
void opstream::WriteString(const char* text) {
    if (text == nullptr) {
        WriteByte(NullStringLength);
        return;
    }
    const std::size_t length = std::strlen(text);
    if (length >= NullStringLength) {
        // The length byte cannot say it; a cut string would read back as a
        // different record.
        setstate(badbit);
        return;
    }
    WriteByte(static_cast<std::uint8_t>(length));
    Put(text, length);
}

void opstream::WriteObject(const TStreamable* object) {
    if (object == nullptr) {
        WriteByte(TagNull);
        return;
    }
    // Gives the address of the complete object, so one object reached through different base class
    // pointers is recognised as the same.
    const void* address = dynamic_cast<const void*>(object);
    const std::int64_t known = writtenObjects->Find(address);
    if (known >= 0) {
        // Index 65535 is the last that can be referred to. Objects beyond it can still be written
        // once; only a second mention fails.
        if (known > 0xFFFF) {
            // A back-reference holds 16 bits; the stream could not be read back.
            setstate(badbit);
            return;
        }
        WriteByte(TagReference);
        WriteWord(static_cast<std::uint16_t>(known));
        return;
    }
    const char* name = object->ClassName();
    if (FindStreamClass(name) == nullptr) {
        std::fputs("opstream: writing an object of an unregistered class: ", stderr);
        std::fputs(name != nullptr ? name : "(null)", stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        std::abort();
    }
    WriteByte(TagNewObject);
    WriteByte(ObjectOpen);
    WriteString(name);
    // Entered before the body, so an object that points back to itself becomes a reference instead
    // of endless recursion. It also gives a parent a lower index than the objects first written
    // inside it, matching ReadObject.
    writtenObjects->Enter(address);
    object->Write(*this);
    WriteByte(ObjectClose);
}

// After a seek the objects count as unwritten, so the next mention of one stores it in full again.
opstream& opstream::seekp(std::streampos position) {
    if (bp == nullptr || bp->pubseekpos(position, std::ios::out) == std::streampos(std::streamoff(-1))) {
        setstate(badbit);
    }
    writtenObjects->Clear();
    return *this;
}

std::streampos opstream::tellp() {
    if (bp == nullptr) return std::streampos(std::streamoff(-1));
    return bp->pubseekoff(0, std::ios::cur, std::ios::out);
}

opstream& opstream::flush() {
    if (bp != nullptr && bp->pubsync() == -1) setstate(badbit);
    return *this;
}

// --- iopstream -------------------------------------------------------------

iopstream::iopstream() = default;

// pstream is a virtual base shared by both halves, so reading and writing use one buffer and one
// error state, and this class has to initialise it.
iopstream::iopstream(std::streambuf* buffer) : pstream(buffer), ipstream(buffer), opstream(buffer) {}

iopstream::~iopstream() = default;

// --- file streams ----------------------------------------------------------

fpbase::fpbase() {
    // Done in the body because the pstream base is constructed before the member file exists.
    init(&file);
}

fpbase::fpbase(const std::filesystem::path& path, std::ios::openmode mode) {
    init(&file);
    open(path, mode);
}

fpbase::~fpbase() = default;

void fpbase::open(const std::filesystem::path& path, std::ios::openmode mode) {
    if (file.is_open()) {
        // The file already open stays open, but the state becomes failbit, so reads and writes
        // stop.
        clear(failbit);
        return;
    }
    knownEnd = -1;
    // Replaces the old state, so a stream that failed earlier can be used again with a new file.
    clear(file.open(path, mode) != nullptr ? goodbit : badbit);
    // A file open for writing can grow, so knownEnd stays -1 for it and BytesLeft looks up the end
    // on each call. Here the end is kept only if the return to the start succeeds.
    if (good() && (mode & std::ios::out) == 0) {
        // Opened for reading only: the end stays where it is.
        const std::streampos end = file.pubseekoff(0, std::ios::end, std::ios::in);
        if (end != std::streampos(std::streamoff(-1)) &&
            file.pubseekpos(0, std::ios::in) != std::streampos(std::streamoff(-1)))
            knownEnd = std::streamoff(end);
    }
}

void fpbase::close() {
    knownEnd = -1;
    if (file.close() == nullptr) setstate(badbit);
}

ifpstream::ifpstream() = default;

// Binary mode is forced because newline translation would alter length bytes, numbers and object
// bodies.
ifpstream::ifpstream(const std::filesystem::path& path, std::ios::openmode mode)
    : fpbase(path, mode | std::ios::in | std::ios::binary) {}

ifpstream::~ifpstream() = default;

ofpstream::ofpstream() = default;

ofpstream::ofpstream(const std::filesystem::path& path, std::ios::openmode mode)
    : fpbase(path, mode | std::ios::out | std::ios::binary) {}

ofpstream::~ofpstream() = default;

fpstream::fpstream() = default;

// Output is not added here: mode decides whether the file can also be written, and without
// std::ios::out open treats it as read-only and records its end.
fpstream::fpstream(const std::filesystem::path& path, std::ios::openmode mode)
    : fpbase(path, mode | std::ios::in | std::ios::binary) {}

fpstream::~fpstream() = default;
