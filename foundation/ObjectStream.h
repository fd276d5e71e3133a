#pragma once
// Persistent objects and the object streams that carry them.
//
// Every catalogue and family record writes itself to an opstream and is
// rebuilt from an ipstream by class name. The byte format is the format of
// the catalogue and family data files, so it never changes:
//
//   byte, u16, u32 little-endian; raw bytes as they are;
//   string       u8 length n + n characters (255 = null string, 0 = empty);
//   object ref   tag 0 null | tag 1 + u16 index of an object already in this
//                stream | tag 2 + '[' + class name (string) + body + ']'.
//
// An object gets its index (counting from 0 since the stream was opened or
// last positioned) before its body, so a body may refer back to its own
// object.
//
// Reading never trusts the bytes: a short read, an unknown tag or class, an
// over-long string or a body that does not end where its "]" is makes the
// stream bad. From then on every read gives 0 or null without consuming
// anything, and the object being read is destroyed and comes back null, so
// callers see a missing record and nothing is ever read out of step.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <memory>
#include <streambuf>

class ipstream;
class opstream;
class TPReadObjects;
class TPWrittenObjects;

// Base of every persistent class and of the collections.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject();
    // Frees what the object owns. DestroyObject calls it before the delete.
    virtual void ReleaseDependents();
};

// The streaming side of a persistent class.
class TStreamable {
public:
    // The registered class name written in front of the body.
    virtual const char* ClassName() const = 0;
    // Reads the fields from the stream; returns this object, or null when
    // the object cannot be used (the stream then counts as bad).
    virtual TStreamable* Read(ipstream& is) = 0;
    virtual void Write(opstream& os) const = 0;
    // Some persistent classes are streamable without being a TObject, and a
    // stream has to discard an object it built when the bytes turn out bad.
    virtual ~TStreamable();

protected:
    TStreamable() = default;
    TStreamable(const TStreamable&) = default;
    TStreamable& operator=(const TStreamable&) = default;
};

// Tag of the streaming constructors: they build an empty object that the
// Read which follows fills.
enum StreamableInit { streamableInit };

// One per persistent class, with static storage duration: the registry keeps
// a pointer to it.
struct StreamClassRecord {
    const char* name;
    // Creates an empty object through the streaming constructor.
    TStreamable* (*build)();
};

// Registers a class; the first registration creates the registry. A second
// record with a name already known is not inserted, so registering again is
// harmless (test fixtures call the registration functions freely).
void RegisterStreamClass(const StreamClassRecord& record);
// The record of that class, or null.
const StreamClassRecord* FindStreamClass(const char* name);
// Frees the registry (program exit); the next registration starts a new one.
void DeleteStreamRegistry();

// The usual way to free a persistent object: ReleaseDependents, then delete.
// Null is allowed.
void DestroyObject(TObject* object);
// Frees an object known only by its streamable part (what ReadObject and
// TResourceFile::Get hand out): DestroyObject when it is a TObject, else a
// plain delete. Null is allowed.
void DestroyStreamable(TStreamable* object);

// A stream over a byte stream buffer; the buffer is not owned.
class pstream {
public:
    // Stream states. The numbers are the system's own.
    static constexpr int goodbit = 0;
    static constexpr int failbit = 2;  // the file was already open
    static constexpr int badbit = 4;   // the file could not be opened, or a read failed

    virtual ~pstream();
    pstream(const pstream&) = delete;
    pstream& operator=(const pstream&) = delete;

    int rdstate() const { return state; }
    bool good() const { return state == goodbit; }
    bool bad() const { return (state & badbit) != 0; }
    void setstate(int bits) { state |= bits; }
    void clear(int newState = goodbit) { state = newState; }
    std::streambuf* rdbuf() const { return bp; }

protected:
    pstream() = default;
    explicit pstream(std::streambuf* buffer) : bp(buffer) {}
    void init(std::streambuf* buffer) { bp = buffer; }

    std::streambuf* bp = nullptr;
    int state = goodbit;
    // Where the buffer ends when it cannot grow (a file opened for reading
    // only), -1 when unknown: BytesLeft then needs no seek to the end.
    std::streamoff knownEnd = -1;
};

class ipstream : public virtual pstream {
public:
    explicit ipstream(std::streambuf* buffer);
    ~ipstream() override;

    std::uint8_t ReadByte();
    std::uint16_t ReadWord();
    std::uint32_t ReadLong();
    // n raw bytes; on a short read the rest of the destination is zeroed.
    void ReadBytes(void* destination, std::size_t n);
    // A string in a new character array (free it with delete[]); null for
    // the null string and on any failure.
    char* ReadString();
    // A string into the caller's buffer, terminated; returns the buffer, or
    // null for the null string. A string longer than size - 1 makes the
    // stream bad: the record it belongs to cannot be read as stored.
    char* ReadString(char* buffer, std::size_t size);

    // One object reference. The object read belongs to the caller; null for
    // a null reference or a failed read. Objects nest at most
    // MaxObjectNesting deep; the stored records nest a few levels, and a
    // deeper stream would only exhaust the stack.
    TStreamable* ReadObject();
    static constexpr int MaxObjectNesting = 64;
    // A typed read: an object of another class counts as a missing record
    // (the stream becomes bad and an object built for it is destroyed).
    template <class T>
    T* ReadObject() {
        return dynamic_cast<T*>(CheckClass(ReadObject(), &IsA<T>, false));
    }
    // For a field that will own and later free the object: a back-reference
    // would hand out an object that another field already owns (and frees),
    // so only a null or a new object is accepted here.
    template <class T>
    T* ReadOwnedObject() {
        return dynamic_cast<T*>(CheckClass(ReadObject(), &IsA<T>, true));
    }

    // Positions the stream and forgets the objects read so far.
    ipstream& seekg(std::streampos position);
    std::streampos tellg();
    // Bytes between the read position and the end of the buffer; the largest
    // value when the buffer cannot tell.
    std::uint64_t BytesLeft();

protected:
    ipstream();

private:
    template <class T>
    static bool IsA(TStreamable* object) {
        return dynamic_cast<T*>(object) != nullptr;
    }
    // The object when it is of the wanted class; else null and a bad stream.
    TStreamable* CheckClass(TStreamable* object, bool (*isWanted)(TStreamable*), bool owned);
    bool Fetch(void* destination, std::size_t n);
    void ForgetObjects();

    std::unique_ptr<TPReadObjects> readObjects;
    bool lastWasNew = false;  // the last ReadObject built a new object
    int nesting = 0;          // objects whose bodies are being read
};

class opstream : public virtual pstream {
public:
    explicit opstream(std::streambuf* buffer);
    ~opstream() override;

    void WriteByte(std::uint8_t value);
    void WriteWord(std::uint16_t value);
    void WriteLong(std::uint32_t value);
    void WriteBytes(const void* data, std::size_t n);
    // Length byte and characters; null gives the single byte 255. A text of
    // more than 254 characters cannot be stored: nothing is written and the
    // stream becomes bad.
    void WriteString(const char* text);
    // Writing an object of an unregistered class is a programming error and
    // ends the program.
    void WriteObject(const TStreamable* object);

    // Positions the stream and forgets the objects written so far.
    opstream& seekp(std::streampos position);
    std::streampos tellp();
    opstream& flush();

protected:
    opstream();

private:
    void Put(const void* data, std::size_t n);

    std::unique_ptr<TPWrittenObjects> writtenObjects;
};

class iopstream : public ipstream, public opstream {
public:
    explicit iopstream(std::streambuf* buffer);
    ~iopstream() override;

protected:
    iopstream();
};

// The file buffer of the file streams.
class fpbase : public virtual pstream {
public:
    ~fpbase() override;
    // State 2 when the file is already open, 4 when the open fails, else 0.
    void open(const std::filesystem::path& path, std::ios::openmode mode);
    void close();
    bool is_open() const { return file.is_open(); }

protected:
    fpbase();
    fpbase(const std::filesystem::path& path, std::ios::openmode mode);

    std::filebuf file;
};

class ifpstream : public fpbase, public ipstream {
public:
    ifpstream();
    explicit ifpstream(const std::filesystem::path& path, std::ios::openmode mode = std::ios::in);
    ~ifpstream() override;
};

class ofpstream : public fpbase, public opstream {
public:
    ofpstream();
    explicit ofpstream(const std::filesystem::path& path, std::ios::openmode mode = std::ios::out);
    ~ofpstream() override;
};

// Always opened with input and binary added to the mode; every resource file
// is read through one opened with the input mode alone.
class fpstream : public fpbase, public iopstream {
public:
    fpstream();
    fpstream(const std::filesystem::path& path, std::ios::openmode mode);
    ~fpstream() override;
};
