/*
 * Checks the binary object stream by comparing hand-written bytes with what it writes and reads
 * back. A null object is the byte 0x00, a known object is 0x01 with a 16-bit index, and a new
 * object is 0x02 with its class name and body between brackets. The reader looks the name up in a
 * shared registry, builds an empty object from the record found and lets Read fill it, so the
 * fixtures register their classes before a test runs. The later tests break the bytes, nest
 * deeply, empty the registry or go through real files.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Collections.h"
#include "foundation/ObjectStream.h"
#include "tests/support/ResourceFileWriter.h"
#include "tests/support/ScratchEnvironment.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The left side is taken by value, so a chain of pluses builds up a copy and leaves shared
// constants such as NoteHead unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A record with a number, an owned text, a bounded label and a reference to
// another note that it does not own.
class TNote : public TObject, public TStreamable {
public:
    explicit TNote(std::uint16_t c = 0, const char* t = nullptr, TNote* p = nullptr) : code(c), peer(p) {
        if (t != nullptr) {
            text = new char[std::strlen(t) + 1];
            std::strcpy(text, t);
        }
    }
    // Leaves the fields to their default initialisers, so a note whose Read stops early still has
    // a null text to delete, an empty label and a null peer.
    explicit TNote(StreamableInit) {}
    ~TNote() override { delete[] text; }
    TNote(const TNote&) = delete;
    TNote& operator=(const TNote&) = delete;

    const char* ClassName() const override { return "TNote"; }
    TStreamable* Read(ipstream& is) override {
        code = is.ReadWord();
        // Takes over a new array and does not free an earlier one, so Read must run on a freshly
        // built note.
        text = is.ReadString();
        // A stored label of 6 characters does not fit with its terminator; that turns the stream
        // bad and leaves the label empty.
        is.ReadString(label, sizeof label);
        // The peer may be a note met earlier, this note itself, or a new one nested in this body.
        // The destructor leaves it alone, so whoever reads a nested peer has to free it too.
        peer = is.ReadObject<TNote>();
        return this;
    }
    // The order of the fields must match Read, since the body carries no field names or sizes.
    void Write(opstream& os) const override {
        os.WriteWord(code);
        os.WriteString(text);
        os.WriteString(label);
        os.WriteObject(peer);
    }

    static TStreamable* Build() { return new TNote(streamableInit); }
    static const StreamClassRecord Record;

    std::uint16_t code = 0;
    char* text = nullptr;
    char label[6] = {};  // at most 5 characters
    TNote* peer = nullptr;
};
const StreamClassRecord TNote::Record = {"TNote", &TNote::Build};

// A collection that owns its notes.
class TNoteList : public TCollection {
public:
    // TNSCollection is a virtual base, so this most derived class has to initialise it itself, in
    // both constructors. The arguments that TCollection would pass on to it are ignored here.
    TNoteList() : TNSCollection(2, 2), TCollection(2, 2) {}
    explicit TNoteList(StreamableInit) : TNSCollection(streamableInit), TCollection(streamableInit) {}

    const char* ClassName() const override { return "TNoteList"; }
    // Reading an item as owned refuses a reference to an object already read. Plain ReadObject
    // would accept one, and the list could then hold the same note twice and free it twice.
    void* ReadElement(ipstream& is) override { return is.ReadOwnedObject<TNote>(); }
    void WriteElement(opstream& os, void* item) const override { os.WriteObject(static_cast<TNote*>(item)); }
    // TNote has two bases, so a void pointer to an item must be cast back to TNote, the type it
    // was made from. Casting it straight to a base could give a wrong address.
    void DeleteItem(void* item) override { DestroyObject(static_cast<TNote*>(item)); }

    TNote* At(std::int32_t i) const { return static_cast<TNote*>(ItemAt(i)); }

    static TStreamable* Build() { return new TNoteList(streamableInit); }
    static const StreamClassRecord Record;
};
const StreamClassRecord TNoteList::Record = {"TNoteList", &TNoteList::Build};

// Streamable without being a TObject.
class TBare : public TStreamable {
public:
    // With no TObject base, such an object is freed through DestroyStreamable and not
    // DestroyObject.
    const char* ClassName() const override { return "TBare"; }
    TStreamable* Read(ipstream& is) override {
        value = is.ReadByte();
        return this;
    }
    void Write(opstream& os) const override { os.WriteByte(value); }
    static TStreamable* Build() { return new TBare; }
    static const StreamClassRecord Record;
    std::uint8_t value = 0;
};
const StreamClassRecord TBare::Record = {"TBare", &TBare::Build};

// Memory stream for reading and writing fixtures.
struct MemoryStream {
    explicit MemoryStream(const Bytes& bytes = {})
        : buffer(std::string(bytes.begin(), bytes.end()), std::ios::in | std::ios::out | std::ios::binary),
          stream(&buffer) {}
    Bytes Written() const {
        const std::string s = buffer.str();
        return Bytes(s.begin(), s.end());
    }
    std::streamoff Position() { return std::streamoff(stream.tellg()); }
    // The buffer is declared before the stream because members are built in that order and the
    // stream takes the buffer's address. It is also destroyed after the stream.
    std::stringbuf buffer;
    iopstream stream;
};

class ObjectStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before each test although the registry outlives them. Registering a known name
        // again changes nothing, and it restores the records after a test that emptied the
        // registry.
        RegisterStreamClass(TNote::Record);
        RegisterStreamClass(TNoteList::Record);
        RegisterStreamClass(TBare::Record);
    }
};

// "[" 5 "TNote"
const Bytes NoteHead = {0x02, '[', 5, 'T', 'N', 'o', 't', 'e'};
// "[" 9 "TNoteList"
const Bytes ListHead = {0x02, '[', 9, 'T', 'N', 'o', 't', 'e', 'L', 'i', 's', 't'};

TEST_F(ObjectStreamTest, NumbersAreLittleEndianBothWays) {
    const Bytes fixture = {0xA5, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xDE, 0xAD};
    MemoryStream in(fixture);
    EXPECT_EQ(in.stream.ReadByte(), 0xA5);
    EXPECT_EQ(in.stream.ReadWord(), 0x1234);
    EXPECT_EQ(in.stream.ReadLong(), 0x12345678u);
    std::uint8_t raw[2] = {};
    in.stream.ReadBytes(raw, 2);
    EXPECT_EQ(raw[0], 0xDE);
    EXPECT_EQ(raw[1], 0xAD);
    EXPECT_TRUE(in.stream.good());

    MemoryStream out;
    out.stream.WriteByte(0xA5);
    out.stream.WriteWord(0x1234);
    out.stream.WriteLong(0x12345678);
    out.stream.WriteBytes(raw, 2);
    EXPECT_EQ(out.Written(), fixture);
}

TEST_F(ObjectStreamTest, ShortReadsGiveZerosAndABadStream) {
    // After the word one byte is left, 0x78, while a long needs four. The result is 0 and not a
    // partial 0x78, so a caller has to look at the stream's state to tell a failure from a stored
    // zero.
    MemoryStream in(Bytes{0x34, 0x12, 0x78});
    EXPECT_EQ(in.stream.ReadWord(), 0x1234);
    EXPECT_EQ(in.stream.ReadLong(), 0u);
    EXPECT_TRUE(in.stream.bad());
    // Nothing more is consumed once the stream is bad.
    EXPECT_EQ(in.stream.ReadByte(), 0);
    // Filled with nines so that the zeros afterwards prove that a failed ReadBytes clears the
    // buffer and does not just leave it alone.
    std::uint8_t raw[3] = {9, 9, 9};
    in.stream.ReadBytes(raw, 3);
    EXPECT_EQ(raw[0] | raw[1] | raw[2], 0);
}

// A string is stored as a length byte and its characters without a terminator. The length byte
// 0xFF stands for the null string, which stays distinct from the empty string, 0x00.
struct StringCase {
    const char* name;
    const char* text;  // null for the null string
    Bytes bytes;
};

class StringFormat : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringFormat, WritesAndReadsBack) {
    const StringCase& c = GetParam();
    MemoryStream out;
    out.stream.WriteString(c.text);
    EXPECT_EQ(out.Written(), c.bytes);

    MemoryStream in(c.bytes);
    char* text = in.stream.ReadString();
    EXPECT_TRUE(in.stream.good());
    if (c.text == nullptr) {
        EXPECT_EQ(text, nullptr);
    } else {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
    }
    // The text returned by this form of ReadString belongs to the caller and was made with new[].
    // Deleting null does nothing, so the null case needs no branch.
    delete[] text;
    // The reader must stop right behind the string, or whatever follows it in a real stream would
    // be read out of step.
    EXPECT_EQ(in.Position(), static_cast<std::streamoff>(c.bytes.size()));
}

// 254 is the greatest length that can be stored, 0xFE, because 0xFF is taken by the null string.
// The test case keeps just a pointer to these characters, so they have to live in a lasting
// object.
const std::string Longest(254, 'x');

INSTANTIATE_TEST_SUITE_P(ObjectStream, StringFormat,
                         ::testing::Values(StringCase{"Null", nullptr, {0xFF}}, StringCase{"Empty", "", {0x00}},
                                           StringCase{"Short", "AB", {0x02, 'A', 'B'}},
                                           StringCase{"HighBytes", "\xE4\x80", {0x02, 0xE4, 0x80}},
                                           StringCase{"Longest", Longest.c_str(), Bytes{0xFE} + Bytes(254, 'x')}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectStreamTest, StringTooLongForTheLengthByteIsNotWritten) {
    MemoryStream out;
    // A length of 255 would be stored as 0xFF and read back as a null string followed by stray
    // bytes. The writer refuses before it puts out the length byte, so the output stays empty.
    const std::string tooLong(255, 'y');
    out.stream.WriteString(tooLong.c_str());
    EXPECT_TRUE(out.stream.bad());
    EXPECT_TRUE(out.Written().empty());
}

TEST_F(ObjectStreamTest, StringIntoABufferMustFitWithItsTerminator) {
    char buffer[4] = {'?', '?', '?', '?'};
    {
        MemoryStream in(Bytes{3, 'a', 'b', 'c'});
        EXPECT_EQ(in.stream.ReadString(buffer, sizeof buffer), buffer);
        EXPECT_STREQ(buffer, "abc");
        EXPECT_TRUE(in.stream.good());
    }
    {
        // The null string also returns null but leaves the stream good, and the following 7 can be
        // read. The state of the stream is what separates it from a string that does not fit.
        MemoryStream in(Bytes{0xFF, 7});
        EXPECT_EQ(in.stream.ReadString(buffer, sizeof buffer), nullptr);
        EXPECT_TRUE(in.stream.good());
        EXPECT_EQ(in.stream.ReadByte(), 7);
    }
    {
        // Four characters and a terminator need 5 bytes, one more than the buffer has. The "abc"
        // of the first block is still there at the end, so neither of the two null results wrote
        // to it.
        MemoryStream in(Bytes{4, 'a', 'b', 'c', 'd'});
        EXPECT_EQ(in.stream.ReadString(buffer, sizeof buffer), nullptr);
        EXPECT_TRUE(in.stream.bad());
        EXPECT_STREQ(buffer, "abc");  // untouched
    }
}

TEST_F(ObjectStreamTest, AnObjectWrittenTwiceIsOneObjectReferredToTwice) {
    TNote note(0x0102, "hi");
    MemoryStream out;
    // The first write puts out the whole note, 8 bytes of head and 8 of body. The second gives the
    // 3 bytes of a reference to index 0 and the null object a single byte, 20 bytes in all.
    out.stream.WriteObject(&note);
    out.stream.WriteObject(&note);
    out.stream.WriteObject(nullptr);
    // body: code, text, label (empty), peer (null)
    const Bytes fixture = NoteHead + Bytes{0x02, 0x01, 2, 'h', 'i', 0, 0, ']'} + Bytes{0x01, 0x00, 0x00} + Bytes{0x00};
    EXPECT_EQ(out.Written(), fixture);

    MemoryStream in(fixture);
    TStreamable* first = in.stream.ReadObject();
    TStreamable* second = in.stream.ReadObject();
    TStreamable* third = in.stream.ReadObject();
    EXPECT_TRUE(in.stream.good());
    ASSERT_NE(first, nullptr);
    // Both reads return the same pointer, so the note is freed once below.
    EXPECT_EQ(first, second);
    EXPECT_EQ(third, nullptr);
    auto* read = dynamic_cast<TNote*>(first);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->code, 0x0102);
    EXPECT_STREQ(read->text, "hi");
    DestroyObject(read);
}

TEST_F(ObjectStreamTest, ABodyMayReferToItsOwnObject) {
    // The note gets index 0 before its body, so its peer can be itself.
    const Bytes fixture = NoteHead + Bytes{0x07, 0x00, 0xFF, 0, 0x01, 0x00, 0x00, ']'};
    MemoryStream in(fixture);
    auto* note = in.stream.ReadObject<TNote>();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->peer, note);
    EXPECT_EQ(note->text, nullptr);

    MemoryStream out;
    // Writing gives the note its index before its body as well. If it did so afterwards, the peer
    // would look like a new object and the writing would never end.
    out.stream.WriteObject(note);
    EXPECT_EQ(out.Written(), fixture);
    DestroyObject(note);
}

TEST_F(ObjectStreamTest, IndexesCountTheContainerAndItsItemsInReadingOrder) {
    // List (index 0) of note A (index 1) and note B (index 2), B's peer is A.
    const Bytes fixture = ListHead + Bytes{2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0} +          // count, limit, delta
                          NoteHead + Bytes{0x0A, 0x00, 1, 'A', 2, 'a', 'a', 0x00, ']'} +  // A
                          NoteHead + Bytes{0x0B, 0x00, 0, 0, 0x01, 0x01, 0x00, ']'} + Bytes{']'};  // B -> A
    MemoryStream in(fixture);
    auto* list = in.stream.ReadObject<TNoteList>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->At(0)->code, 0x0A);
    EXPECT_STREQ(list->At(0)->label, "aa");
    EXPECT_EQ(list->At(1)->peer, list->At(0));

    MemoryStream out;
    out.stream.WriteObject(list);
    // Equal bytes also show that the limit and delta of the list survive reading, since both are
    // written back as 2.
    EXPECT_EQ(out.Written(), fixture);
    // The list frees both notes through DeleteItem. B's peer is not followed, so A is freed once.
    DestroyObject(list);
}

TEST_F(ObjectStreamTest, ObjectsThatAreOnlyStreamableAreReadAndFreed) {
    const Bytes fixture = {0x02, '[', 5, 'T', 'B', 'a', 'r', 'e', 0x42, ']'};
    MemoryStream in(fixture);
    auto* bare = in.stream.ReadObject<TBare>();
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->value, 0x42);
    DestroyStreamable(bare);
}

TEST_F(ObjectStreamTest, PositioningForgetsTheObjectsReadAndWritten) {
    TNote note(1);
    MemoryStream out;
    out.stream.WriteObject(&note);
    // Moves nowhere, yet the call alone makes the stream forget its indexes. Without it the second
    // write would be the 3 bytes 01 00 00 and not another 14-byte note.
    out.stream.seekp(out.stream.tellp());
    out.stream.WriteObject(&note);  // a new object again, not a reference
    const Bytes one = NoteHead + Bytes{0x01, 0x00, 0xFF, 0, 0x00, ']'};
    EXPECT_EQ(out.Written(), one + one);

    MemoryStream in(one + Bytes{0x01, 0x00, 0x00});
    auto* first = in.stream.ReadObject<TNote>();
    ASSERT_NE(first, nullptr);
    in.stream.seekg(in.stream.tellg());
    EXPECT_EQ(in.stream.ReadObject(), nullptr);  // index 0 is no longer known
    EXPECT_TRUE(in.stream.bad());
    DestroyObject(first);
}

// Broken object streams: every one gives null, a bad stream, no leak, and
// nothing read after the failure.
struct BadCase {
    const char* name;
    Bytes bytes;
};

// ObjectStreamTest is already a test class, so the parameter comes from the interface alone;
// TestWithParam would bring in a second Test base.
class BrokenObjectStream : public ObjectStreamTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BrokenObjectStream, GivesNullAndABadStream) {
    const Bytes bytes = GetParam().bytes + Bytes{0x00, 0x00};  // room to read on out of step
    MemoryStream in(bytes);
    TStreamable* object = in.stream.ReadObject<TNoteList>();
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(in.stream.bad());
    // A null object and a zero long are also what the padding or leftover bytes could give, so the
    // results alone prove little. The unchanged position shows that nothing was consumed.
    const std::streamoff stop = in.Position();
    EXPECT_EQ(in.stream.ReadObject(), nullptr);
    EXPECT_EQ(in.stream.ReadLong(), 0u);
    EXPECT_EQ(in.Position(), stop);
}

// Count, limit and delta, 2 each. The count is the part that matters, since it makes the reader
// ask for a second item after NoteA.
const Bytes ListBody2 = {2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0};
const Bytes NoteA = NoteHead + Bytes{0x0A, 0x00, 0, 0, 0x00, ']'};

// The cases run from the tag through the class name and the body to the closing bracket.
// CountBeyondTheBytesLeft claims 65536 items with two padding bytes behind it, so the count has to
// be checked against what is left. In the cases that break at the second item, NoteA has already
// been read and must be freed with the list. ItemOfTheWrongClass and NotAList hold objects that
// are well formed but not of the type asked for.
INSTANTIATE_TEST_SUITE_P(
    ObjectStream, BrokenObjectStream,
    ::testing::Values(
        BadCase{"UnknownTag", {0x03, '['}}, BadCase{"TagOneBeforeAnyObject", {0x01, 0x00, 0x00}},
        BadCase{"NoOpeningBracket", {0x02, 'X', 9, 'T', 'N', 'o', 't', 'e', 'L', 'i', 's', 't'}},
        BadCase{"ClassNameOf128", Bytes{0x02, '[', 128} + Bytes(128, 'T')}, BadCase{"NullClassName", {0x02, '[', 0xFF}},
        BadCase{"UnknownClass", {0x02, '[', 5, 'T', 'N', 'o', 'p', 'e', 0, 0, 0, 0}},
        BadCase{"EndsInTheClassName", {0x02, '[', 9, 'T', 'N', 'o'}},
        BadCase{"EndsInTheBody", ListHead + Bytes{2, 0, 0}},
        BadCase{"CountBeyondTheBytesLeft", ListHead + Bytes{0, 0, 1, 0, 2, 0, 0, 0, 2, 0, 0, 0}},
        BadCase{"NegativeCount", ListHead + Bytes{0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 2, 0, 0, 0}},
        BadCase{"NegativeDelta", ListHead + Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, ']'}},
        BadCase{"SecondItemEndsEarly", ListHead + ListBody2 + NoteA + NoteHead + Bytes{0x0B}},
        BadCase{"ItemLabelTooLong", ListHead + ListBody2 + NoteA + NoteHead +
                                        Bytes{0x0B, 0x00, 0, 6, 'a', 'b', 'c', 'd', 'e', 'f', 0x00, ']', ']'}},
        BadCase{"ItemOfTheWrongClass",
                ListHead + ListBody2 + NoteA + ListHead + Bytes{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, ']', ']'}},
        // The same note twice in a list that owns its items would be freed twice.
        BadCase{"OwnedItemTwice", ListHead + ListBody2 + NoteA + Bytes{0x01, 0x01, 0x00, ']'}},
        // A list that holds itself would free itself.
        BadCase{"ListHoldsItself", ListHead + Bytes{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x01, 0x00, 0x00, ']'}},
        // The body read fewer bytes than were written for it.
        BadCase{"BodyLongerThanRead", ListHead + Bytes{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x55, ']'}},
        BadCase{"NotAList", NoteA}),
    [](const auto& info) { return std::string(info.param.name); });

// n notes, each the peer of the one before.
Bytes NoteChain(int n) {
    Bytes bytes;
    // A note up to its empty label, without peer or closing bracket. The next link then stands
    // where the peer belongs, so the notes nest. NoteChain(2) is two links of 12 bytes, the null
    // peer of the inner note and two brackets, 27 bytes.
    const Bytes link = NoteHead + Bytes{0x01, 0x00, 0xFF, 0};
    for (int i = 0; i < n; ++i) bytes.insert(bytes.end(), link.begin(), link.end());
    bytes.push_back(0x00);
    for (int i = 0; i < n; ++i) bytes.push_back(']');
    return bytes;
}

TEST_F(ObjectStreamTest, NestingIsBoundedSoADeepStreamCannotExhaustTheStack) {
    {
        // The limit itself is still allowed, and one note more makes the whole read fail, so the
        // outermost note comes back null too.
        MemoryStream in(NoteChain(ipstream::MaxObjectNesting));
        auto* first = in.stream.ReadObject<TNote>();
        ASSERT_NE(first, nullptr);
        int depth = 0;
        for (TNote* n = first; n != nullptr; n = n->peer) ++depth;
        EXPECT_EQ(depth, ipstream::MaxObjectNesting);
        while (first != nullptr) {
            // Destroying a note does not touch its peer, so the chain is freed note by note, and
            // the peer must be fetched before its holder is gone.
            TNote* next = first->peer;
            DestroyObject(first);
            first = next;
        }
    }
    {
        MemoryStream in(NoteChain(ipstream::MaxObjectNesting + 1));
        EXPECT_EQ(in.stream.ReadObject<TNote>(), nullptr);
        EXPECT_TRUE(in.stream.bad());
    }
    {
        MemoryStream in(NoteChain(100000));
        EXPECT_EQ(in.stream.ReadObject<TNote>(), nullptr);
        EXPECT_TRUE(in.stream.bad());
    }
}

TEST_F(ObjectStreamTest, RegistryKeepsTheFirstRecordOfAName) {
    // The registry hands out the address of the record it was given, so a record has to outlive
    // its registration. Static storage ensures that here.
    static const StreamClassRecord other = {"TNote", &TBare::Build};
    RegisterStreamClass(TNote::Record);
    RegisterStreamClass(other);
    EXPECT_EQ(FindStreamClass("TNote"), &TNote::Record);
    // Names must match in full: neither a shorter nor a longer name finds the record of TNote.
    EXPECT_EQ(FindStreamClass("TNot"), nullptr);
    EXPECT_EQ(FindStreamClass("TNotes"), nullptr);

    // The registry can be filled again after it was deleted. The other two classes stay unknown
    // until the next SetUp.
    DeleteStreamRegistry();
    EXPECT_EQ(FindStreamClass("TNote"), nullptr);
    RegisterStreamClass(TNote::Record);
    EXPECT_EQ(FindStreamClass("TNote"), &TNote::Record);
}

TEST_F(ObjectStreamTest, WritingAnUnregisteredClassEndsTheProgram) {
    // The base class TBare is registered, but the lookup goes by what ClassName returns, so a
    // derived class needs a record of its own.
    class TStray : public TBare {
        const char* ClassName() const override { return "TStray"; }
    } stray;
    MemoryStream out;
    EXPECT_DEATH(out.stream.WriteObject(&stray), "unregistered class: TStray");
}

class FileStreamTest : public ObjectStreamTest {
protected:
    void SetUp() override {
        // Registers the stream classes; an override that left this out would make the object reads
        // below fail.
        ObjectStreamTest::SetUp();
        folder = scratch.Path();
        // A fatal failure in SetUp makes the framework skip the test body, so no test goes on to
        // write to a path without its folder.
        ASSERT_FALSE(folder.empty());
    }
    testsupport::ScratchFolder scratch;
    std::filesystem::path folder;
};

TEST_F(FileStreamTest, OpenStates) {
    ifpstream missing(folder / "missing.rez");
    EXPECT_EQ(missing.rdstate(), pstream::badbit);
    EXPECT_EQ(missing.ReadObject(), nullptr);

    ASSERT_TRUE(testsupport::WriteBytesToFile(folder / "a.rez", {1, 2}));
    fpstream file(folder / "a.rez", std::ios::in);
    EXPECT_EQ(file.rdstate(), pstream::goodbit);
    // Opening a stream that is already open sets failbit alone, while a file that could not be
    // opened sets badbit.
    file.open(folder / "a.rez", std::ios::in | std::ios::binary);
    EXPECT_EQ(file.rdstate(), pstream::failbit);
}

// What a reader checks a count against: the bytes from where it stands to
// the file's end, after reads and seeks alike; a stream that also writes
// sees the end move as it writes.
TEST_F(FileStreamTest, BytesLeftRunFromTheReadPositionToTheEnd) {
    ASSERT_TRUE(testsupport::WriteBytesToFile(folder / "b.bin", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    fpstream in(folder / "b.bin", std::ios::in);
    EXPECT_EQ(in.BytesLeft(), 10u);
    EXPECT_EQ(in.ReadWord(), 0x0201);
    EXPECT_EQ(in.BytesLeft(), 8u);
    EXPECT_EQ(in.ReadByte(), 3);  // the read buffer survives the question
    in.seekg(9);
    EXPECT_EQ(in.BytesLeft(), 1u);
    EXPECT_EQ(in.ReadByte(), 10);
    EXPECT_EQ(in.BytesLeft(), 0u);
    EXPECT_TRUE(in.good());

    fpstream both(folder / "b.bin", std::ios::in | std::ios::out);
    // Adds 44 33 22 11 at positions 10 to 13, so the file now ends at 14. From position 12 two
    // bytes are left, 22 11, which read as 0x1122.
    both.seekp(10);
    both.WriteLong(0x11223344);
    both.flush();
    both.seekg(12);
    EXPECT_EQ(both.BytesLeft(), 2u);
    EXPECT_EQ(both.ReadWord(), 0x1122);
    EXPECT_TRUE(both.good());
}

TEST_F(FileStreamTest, WhatOneFileStreamWritesAnotherReads) {
    TNote note(0x0304, "file", nullptr);
    {
        // The inner block closes the file before it is opened for reading, so the reader finds all
        // the bytes written.
        ofpstream out(folder / "n.bin");
        ASSERT_TRUE(out.good());
        out.WriteObject(&note);
        out.WriteObject(&note);
        EXPECT_TRUE(out.good());
    }
    fpstream in(folder / "n.bin", std::ios::in);
    auto* first = in.ReadObject<TNote>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->code, 0x0304);
    EXPECT_STREQ(first->text, "file");
    EXPECT_EQ(in.ReadObject<TNote>(), first);
    EXPECT_TRUE(in.good());
    DestroyObject(first);
}

}  // namespace
