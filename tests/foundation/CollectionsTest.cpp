/*
 * Tests a growing list of untyped pointers, its sorted form and the string list built on that,
 * from insertion and lookup to the stream format. Ownership runs through all of it: a collection
 * frees its items in ReleaseDependents if it owns them, so tests with strings on the heap end with
 * that call, and items on the stack go into a collection that owns nothing. The stream tests
 * compare against exact bytes in both directions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Collections.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Allocated with new[], so a string that a collection refuses must be freed with delete[] by the
// test.
char* NewString(const char* text) {
    char* s = new char[std::strlen(text) + 1];
    std::strcpy(s, text);
    return s;
}

// A plain collection of records it does not own: the items are local ints.
class PlainCollection : public TNSCollection {
public:
    // Without this, ReleaseDependents would try to free addresses of local variables.
    PlainCollection(std::int32_t limit, std::int32_t delta) : TNSCollection(limit, delta) { SetOwnsItems(false); }
};

// A sorted collection of strings that allows equal keys.
class StringsWithDuplicates : public TStringCollection {
public:
    // TNSCollection is a virtual base, so the most derived class has to construct it; limit 0 and
    // delta 8 are set here and not by TStringCollection.
    StringsWithDuplicates() : TNSCollection(0, 8) { SetDuplicates(true); }
};

// A null item is shown as "(null)", which keeps it apart from an empty string.
std::vector<std::string> Texts(const TNSCollection& c) {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < c.GetCount(); ++i) {
        const auto* s = static_cast<const char*>(c.ItemAt(i));
        out.push_back(s != nullptr ? s : "(null)");
    }
    return out;
}

TEST(Collection, ConstructorSetsCapacityAndGrowsByDelta) {
    int values[6] = {};
    PlainCollection c(3, 2);
    EXPECT_EQ(c.GetLimit(), 3);
    EXPECT_EQ(c.GetDelta(), 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.Insert(&values[i]), i);
    // The fourth insert finds all 3 slots taken and adds the delta of 2, giving 5.
    EXPECT_EQ(c.GetLimit(), 5);
    EXPECT_EQ(c.GetCount(), 4);
    EXPECT_EQ(c.ItemAt(3), &values[3]);
    // Reading outside the items gives null at either end, unlike InsertAt and IndexOf, which end
    // the program on a bad index or an unknown item.
    EXPECT_EQ(c.ItemAt(4), nullptr);
    EXPECT_EQ(c.ItemAt(-1), nullptr);
    EXPECT_EQ(c.IndexOf(&values[2]), 2);
}

TEST(Collection, DeltaZeroStillGrowsByOne) {
    int values[3] = {};
    // With a delta of 0 the limit still rises by one per insert, 0 to 3, or the items would have
    // no room.
    PlainCollection c(0, 0);
    for (int& v : values) c.Insert(&v);
    EXPECT_EQ(c.GetCount(), 3);
    EXPECT_EQ(c.GetLimit(), 3);
    EXPECT_EQ(c.ItemAt(2), &values[2]);
}

TEST(Collection, InsertAtMovesTheItemsAbove) {
    int a = 0, b = 0, x = 0;
    PlainCollection c(2, 1);
    c.Insert(&a);
    c.Insert(&b);
    // The list is full at its limit of 2, so this insert has to grow it as well as move b from 1
    // to 2.
    c.InsertAt(1, &x);
    // An index equal to the count is allowed and appends.
    c.InsertAt(3, &x);
    ASSERT_EQ(c.GetCount(), 4);
    EXPECT_EQ(c.ItemAt(0), &a);
    EXPECT_EQ(c.ItemAt(1), &x);
    EXPECT_EQ(c.ItemAt(2), &b);
    EXPECT_EQ(c.ItemAt(3), &x);
}

TEST(Collection, SetCapacityNeverDropsItems) {
    int values[3] = {};
    PlainCollection c(8, 4);
    for (int& v : values) c.Insert(&v);
    // A request below the count is raised to the count, so the limit becomes 3, not 0.
    c.SetCapacity(0);
    EXPECT_EQ(c.GetLimit(), 3);
    EXPECT_EQ(c.ItemAt(2), &values[2]);
    c.SetCapacity(10);
    EXPECT_EQ(c.GetLimit(), 10);
    EXPECT_EQ(c.ItemAt(0), &values[0]);
}

TEST(Collection, ReleaseDependentsFreesOnlyOwnedItems) {
    int kept = 5;
    PlainCollection shared(1, 1);
    shared.Insert(&kept);
    shared.ReleaseDependents();
    // The slots are given up along with the items: both count and limit go to 0.
    EXPECT_EQ(shared.GetCount(), 0);
    EXPECT_EQ(shared.GetLimit(), 0);
    EXPECT_EQ(kept, 5);

    // Owned plain records are freed (the leak checker would see them otherwise).
    TNSCollection owned(1, 1);
    owned.Insert(new int(1));
    owned.Insert(new int(2));
    owned.ReleaseDependents();
    EXPECT_EQ(owned.GetCount(), 0);
}

using CollectionDeathTest = ::testing::Test;

// Each statement runs in a child process, so the collection here keeps its one item throughout.
// With a count of 1 the largest valid insert position is 1, which makes 2 the first error.
TEST_F(CollectionDeathTest, IndexErrorsEndTheProgramWith211) {
    int a = 0, b = 0;
    PlainCollection c(2, 2);
    c.Insert(&a);
    EXPECT_EXIT(c.InsertAt(-1, &b), ::testing::ExitedWithCode(211), "index error");
    EXPECT_EXIT(c.InsertAt(2, &b), ::testing::ExitedWithCode(211), "index error");
    EXPECT_EXIT(c.IndexOf(&b), ::testing::ExitedWithCode(211), "index error");
}

TEST(SortedCollection, FindKeyInAnEmptyCollection) {
    TStringCollection c;
    // Starts at 99 so that the expected 0 can only come from FindKey, which sets the index even
    // when it finds nothing.
    std::int32_t index = 99;
    EXPECT_FALSE(c.FindKey("a", index));
    EXPECT_EQ(index, 0);
}

struct FindCase {
    const char* key;
    bool found;
    std::int32_t index;
};

TEST(SortedCollection, FindKeyGivesTheItemOrTheInsertPosition) {
    TStringCollection c;
    for (const char* s : {"d", "b", "f"}) c.Insert(NewString(s));
    ASSERT_EQ(Texts(c), (std::vector<std::string>{"b", "d", "f"}));
    // The keys fall on, between and outside the items. For a missing key the index is where it
    // would be inserted: "c" gives 1, in front of "d", and "g" gives 3, the end of the list.
    const FindCase cases[] = {{"a", false, 0}, {"b", true, 0}, {"c", false, 1}, {"d", true, 1},
                              {"e", false, 2}, {"f", true, 2}, {"g", false, 3}};
    for (const FindCase& k : cases) {
        std::int32_t index = -1;
        EXPECT_EQ(c.FindKey(k.key, index), k.found) << k.key;
        EXPECT_EQ(index, k.index) << k.key;
    }
    c.ReleaseDependents();
}

TEST(SortedCollection, EqualKeyIsNotInsertedWithoutDuplicates) {
    TStringCollection c;
    c.Insert(NewString("beta"));
    c.Insert(NewString("alpha"));
    char* again = NewString("beta");
    // Returns the position of the equal string already stored. The new pointer is not taken and
    // stays with the test, which frees it below.
    EXPECT_EQ(c.Insert(again), 1);
    EXPECT_EQ(c.GetCount(), 2);
    EXPECT_NE(c.ItemAt(1), again);
    EXPECT_EQ(c.IndexOf(again), 1);  // found by key
    char* missing = NewString("gamma");
    // A sorted collection answers -1 for a missing key, where the plain one ends the program.
    EXPECT_EQ(c.IndexOf(missing), -1);
    delete[] again;
    delete[] missing;
    c.ReleaseDependents();
}

TEST(SortedCollection, WithDuplicatesANewItemGoesBeforeTheEqualOnes) {
    StringsWithDuplicates c;
    char* first = NewString("k");
    char* second = NewString("k");
    c.Insert(NewString("z"));
    c.Insert(first);
    EXPECT_EQ(c.Insert(second), 0);
    EXPECT_EQ(c.GetCount(), 3);
    EXPECT_EQ(c.ItemAt(0), second);
    // With duplicates allowed, IndexOf has to look past the equal key for the very pointer asked
    // for, while FindKey stops at the first of the equal items.
    EXPECT_EQ(c.IndexOf(first), 1);
    EXPECT_EQ(c.IndexOf(second), 0);
    std::int32_t index = -1;
    EXPECT_TRUE(c.FindKey("k", index));
    EXPECT_EQ(index, 0);
    c.ReleaseDependents();
}

TEST(StringCollection, ComparesBytesAsUnsignedAndNullFirst) {
    const TStringCollection c;
    // As a signed char 0x80 would be negative and sort before "z"; compared as unsigned it comes
    // after.
    EXPECT_GT(c.CompareKeys("\x80", "z"), 0);
    EXPECT_LT(c.CompareKeys("Z", "a"), 0);
    EXPECT_LT(c.CompareKeys("ab", "abc"), 0);
    EXPECT_EQ(c.CompareKeys("abc", "abc"), 0);
    // Null sorts before the empty string and equals itself, so lists that hold null items still
    // have a definite order.
    EXPECT_LT(c.CompareKeys(nullptr, ""), 0);
    EXPECT_GT(c.CompareKeys("", nullptr), 0);
    EXPECT_EQ(c.CompareKeys(nullptr, nullptr), 0);
}

// The buffer comes first because the stream is constructed with its address.
struct Stream {
    explicit Stream(const Bytes& bytes = {})
        : buffer(std::string(bytes.begin(), bytes.end()), std::ios::in | std::ios::out | std::ios::binary),
          stream(&buffer) {}
    Bytes Written() const {
        const std::string s = buffer.str();
        return Bytes(s.begin(), s.end());
    }
    std::stringbuf buffer;
    iopstream stream;
};

TEST(StringCollection, WritesCountLimitDeltaItemsAndDuplicates) {
    TStringCollection c;  // limit 0, delta 8: the first insert makes the limit 8
    c.Insert(NewString("b"));
    c.Insert(NewString("a"));
    c.Insert(nullptr);
    Stream out;
    c.Write(out.stream);
    // Count 3, limit 8 and delta 8, each in four bytes, low byte first. The items follow in sorted
    // order: 0xFF for the null string, then length and text for "a" and "b". The last four bytes
    // are the duplicates flag.
    const Bytes fixture = {3, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 0xFF, 1, 'a', 1, 'b', 0, 0, 0, 0};
    EXPECT_EQ(out.Written(), fixture);
    c.ReleaseDependents();
}

TEST(StringCollection, ReadKeepsStreamOrderAndRaisesASmallLimitToTheCount) {
    // count 3, limit 2, delta 5, unsorted items, duplicates 1
    const Bytes fixture = {3, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 1, 'c', 1, 'a', 0, 1, 0, 0, 0};
    Stream in(fixture);
    // This constructor leaves the collection for Read to fill. Read returns the collection itself
    // on success and null on failure.
    TStringCollection c(streamableInit);
    EXPECT_EQ(c.Read(in.stream), &c);
    EXPECT_TRUE(in.stream.good());
    EXPECT_EQ(c.GetCount(), 3);
    EXPECT_EQ(c.GetLimit(), 3);
    EXPECT_EQ(c.GetDelta(), 5);
    EXPECT_TRUE(c.Duplicates());
    // The items are not sorted again on reading. A length of 0 gives an empty string, not a null
    // item.
    EXPECT_EQ(Texts(c), (std::vector<std::string>{"c", "a", ""}));

    Stream out;
    c.Write(out.stream);
    // Differs from the input in the limit alone, which was raised from 2 to the count of 3.
    const Bytes rewritten = {3, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 1, 'c', 1, 'a', 0, 1, 0, 0, 0};
    EXPECT_EQ(out.Written(), rewritten);
    c.ReleaseDependents();
}

TEST(StringCollection, ReadKeepsALargerStoredLimit) {
    const Bytes fixture = {1, 0, 0, 0, 30, 0, 0, 0, 50, 0, 0, 0, 1, 'x', 0, 0, 0, 0};
    Stream in(fixture);
    TStringCollection c(streamableInit);
    ASSERT_EQ(c.Read(in.stream), &c);
    EXPECT_EQ(c.GetLimit(), 30);
    EXPECT_EQ(c.GetDelta(), 50);
    c.ReleaseDependents();
}

TEST(StringCollection, AHugeStoredLimitDoesNotReserveMemory) {
    // 0x3FFFFFF0 slots would be 8 GB of pointers for a two-byte body.
    const Bytes fixture = {1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x3F, 8, 0, 0, 0, 1, 'x', 0, 0, 0, 0};
    Stream in(fixture);
    TStringCollection c(streamableInit);
    ASSERT_EQ(c.Read(in.stream), &c);
    EXPECT_EQ(c.GetCount(), 1);
    // The stored limit may add at most 0x10000 slots to the count, so a few bytes of input cannot
    // demand gigabytes.
    EXPECT_LE(c.GetLimit(), 1 + 0x10000);
    c.ReleaseDependents();
}

TEST(StringCollection, AStreamThatEndsInsideTheItemsIsBad) {
    // The count promises three items, but the second claims 4 characters and the stream ends after
    // one.
    const Bytes fixture = {3, 0, 0, 0, 3, 0, 0, 0, 8, 0, 0, 0, 1, 'c', 4, 'a'};
    Stream in(fixture);
    TStringCollection c(streamableInit);
    EXPECT_EQ(c.Read(in.stream), nullptr);
    EXPECT_TRUE(in.stream.bad());
    EXPECT_EQ(c.GetCount(), 1);  // what was read is there to be freed
    // Even after a failed read the collection owns the item it had completed, so it still has to
    // be released.
    c.ReleaseDependents();
}

}  // namespace
