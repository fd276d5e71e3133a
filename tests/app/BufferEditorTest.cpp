// The buffer editor, its operation dialogs and the buffer chooser: the editing
// rules through the editor's page cache, the dialogs' field checks, key
// events into the real panes, and the editor run through the core services.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <cstring>
#include <string>
#include <vector>

#include "bufferfiles/ui/BufferEditor.h"
#include "bufferfiles/ui/CellEditControl.h"
#include "bufferfiles/ui/EditorDialogs.h"
#include "foundation/CoreServices.h"
#include "tests/app/QtMain.h"
#include "tests/support/CoreFixture.h"

namespace {

// Reads the whole buffer in one call, so that a test can add up the bytes itself and hold its sum
// against the checksum the editor reports.
std::vector<std::uint8_t> ReadAll(const TBuffer& buffer) {
    std::vector<std::uint8_t> bytes(buffer.Size());
    buffer.Read(bytes.data(), 0, bytes.size());
    return bytes;
}

// A buffer whose byte at address a is a & 0xFF, not yet modified.
std::unique_ptr<TBuffer> CountingBuffer(std::size_t size) {
    auto buffer = std::make_unique<TBuffer>(size, 4);
    std::vector<std::uint8_t> bytes(size);
    // The cast wraps at 256, so address 0x120 holds 0x20: a test can read a byte's expected value
    // off the low two digits of its address.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    buffer->Write(bytes.data(), 0, size);
    // Cleared after the fill, so a true IsModified() later in a test comes from the editor and not
    // from this write.
    buffer->SetModified(false);
    return buffer;
}

// Fills the search record directly, without the pattern editor and its length limit. The copy is
// not bounded, so the caller must keep the pattern within the record's array; the longest one
// passed here has 20 bytes. A direction of 1 searches forward, 0 backward.
void SetPattern(BufferSearch& search, const std::vector<std::uint8_t>& pattern, int direction) {
    search.length = static_cast<std::int32_t>(pattern.size());
    std::memcpy(search.pattern, pattern.data(), pattern.size());
    search.direction = direction;
}

class BufferEditorTest : public ::testing::Test {
protected:
    // Qt widgets need an application object before the first one is constructed, so it is made
    // ahead of the suite's tests.
    static void SetUpTestSuite() { apptest::TestApplication(); }
};

// --- the page cache --------------------------------------------------------------------------------

TEST_F(BufferEditorTest, ShortBufferShowsBlankLinesAndTakesNoEditsBeyondItsEnd) {
    // 100 bytes are 0x64: rows 0 to 5 are full, row 6 holds the four bytes 0x60 to 0x63, and from
    // row 7 on nothing is left to show.
    auto buffer = CountingBuffer(100);
    std::int32_t start = 0;
    {
        CMemEditData data(&start, *buffer, 1);
        EXPECT_EQ(data.ValidCount(), 100);
        EXPECT_EQ(data.AddressText(6), "000000060");
        // Row 7 would start at 0x70, past the end. Its address becomes nine blanks, the width of a
        // real address, so the columns keep their place.
        EXPECT_EQ(data.AddressText(7), "         ");
        // A full line is 16 * 3 - 1 = 47 characters. Four bytes take 11 of them, and 36 blanks
        // make up the rest.
        EXPECT_EQ(data.HexLineText(6), "60 61 62 63" + std::string(36, ' '));
        EXPECT_EQ(data.HexLineText(0), "00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F");
        // The cursor may stand on a cell without a byte. Typing there still returns true, because
        // the key is a valid one, but it changes nothing and leaves the page clean.
        data.HexClick(0, 7);
        EXPECT_EQ(data.Cursor(), 0x70);
        EXPECT_TRUE(data.HexChar('1'));
        EXPECT_TRUE(data.TextChar('x'));
        EXPECT_FALSE(data.Dirty());
    }
    // Checked after the inner block, since the cache's destructor is what would write a dirty page
    // to the buffer.
    EXPECT_FALSE(buffer->IsModified());
    EXPECT_EQ(buffer->Size(), 100u);
}

TEST_F(BufferEditorTest, HexDigitsEditTheCursorsByteUntilUndo) {
    auto buffer = CountingBuffer(0x400);
    // A page start other than 0 keeps the two kinds of position apart: the cursor counts from the
    // page start, so cursor 0x20 is buffer address 0x120.
    std::int32_t start = 0x100;
    CMemEditData data(&start, *buffer, 1);
    data.HexClick(0, 2);  // line start of row 2: address 0x120
    // The first digit replaces the high half (0x20 becomes 0x30) and the caret stays on the byte;
    // the second completes 0x3A and moves on to the high half of the next byte.
    EXPECT_TRUE(data.HexChar('3'));
    EXPECT_FALSE(data.HighNibble());
    EXPECT_TRUE(data.HexChar('a'));
    EXPECT_EQ(data.PageByte(0x20), 0x3A);
    EXPECT_TRUE(data.ByteChanged(0x20));
    EXPECT_EQ(data.Cursor(), 0x21);
    EXPECT_TRUE(data.HighNibble());
    EXPECT_EQ(buffer->GetByte(0x120), 0x20) << "the page is written only when left";
    // Undo brings back the byte as loaded and takes away its changed mark too.
    data.Undo();
    EXPECT_EQ(data.PageByte(0x20), 0x20);
    EXPECT_FALSE(data.ByteChanged(0x20));
    EXPECT_FALSE(data.HexChar('g'));
}

TEST_F(BufferEditorTest, LeavingThePageWritesItAndUndoThenDoesNothing) {
    auto buffer = CountingBuffer(0x400);
    std::int32_t start = 0;
    CMemEditData data(&start, *buffer, 1);
    EXPECT_TRUE(data.TextChar('Z'));
    data.HexKey(EditKey::PageDown, false);
    EXPECT_EQ(start, 0x100);
    EXPECT_EQ(buffer->GetByte(0), 'Z');
    EXPECT_TRUE(buffer->IsModified());
    // Coming back loads the page from the buffer again, with the Z already in it. That is now the
    // state Undo returns to, so the edit survives.
    data.HexKey(EditKey::PageUp, false);
    data.Undo();
    EXPECT_EQ(data.PageByte(0), 'Z');
}

TEST_F(BufferEditorTest, DestroyingTheCacheWritesADirtyPage) {
    auto buffer = CountingBuffer(0x100);
    std::int32_t start = 0;
    {
        CMemEditData data(&start, *buffer, 1);
        // Column 5 of row 1 is 1 * 16 + 5 = 0x15. The inner block then ends without any page
        // change, which leaves the destructor as the one to write the edit.
        data.TextClick(5, 1);
        EXPECT_TRUE(data.TextChar('q'));
    }
    EXPECT_EQ(buffer->GetByte(0x15), 'q');
    EXPECT_TRUE(buffer->IsModified());
}

TEST_F(BufferEditorTest, CtrlPageDownShowsTheLastLineFollowedByABlankOne) {
    auto buffer = std::make_unique<TBuffer>(0x40000, 4);
    std::int32_t start = 0;
    CMemEditData data(&start, *buffer, 1);
    // The last line starts at 0x3FFF0 and is put on row 14: 0x3FFF0 - 14 * 16 = 0x3FF10. Row 15
    // would be 0x40000, the first address past the end, hence blank.
    data.AddressKey(EditKey::PageDown, 1, true);
    EXPECT_EQ(start, 0x3FF10);
    EXPECT_EQ(data.AddressText(14), "00003FFF0");
    EXPECT_EQ(data.AddressText(15), "         ");
    // The next page would start at 0x3FF10 + 0x100 = 0x40010, past the buffer's 0x40000 bytes, so
    // the key leaves the view where it is.
    data.AddressKey(EditKey::PageDown, 1, false);
    EXPECT_EQ(start, 0x3FF10) << "a page at or beyond the end is not loaded";
    data.AddressKey(EditKey::PageUp, 1, true);
    EXPECT_EQ(start, 0);
}

TEST_F(BufferEditorTest, MovementAcrossPageEdges) {
    struct Row {
        const char* name;
        std::int32_t start;
        int cursor;
        EditKey key;
        std::int32_t expectedStart;
        int expectedCursor;
    };
    // Stepping off a page edge scrolls by one line of 16 bytes, not by a page. Right from 0x100 +
    // 255 = 0x1FF must reach 0x200, which is 0x110 + 240. Down keeps the cursor at 250 and moves
    // the page, so the address still grows by 16. In the last row a further scroll would start the
    // page at 0x400, the buffer's end, so nothing moves.
    const Row rows[] = {
        {"right past the last byte", 0x100, 255, EditKey::Right, 0x110, 240},
        {"left before the first byte", 0x100, 0, EditKey::Left, 0xF0, 15},
        {"left at address 0 stays", 0, 0, EditKey::Left, 0, 0},
        {"down past the last line", 0x100, 250, EditKey::Down, 0x110, 250},
        {"up past the first line", 0x100, 3, EditKey::Up, 0xF0, 3},
        {"up at address 0 stays", 0, 3, EditKey::Up, 0, 3},
        {"end of line", 0, 0x31, EditKey::End, 0, 0x3F},
        {"home of line", 0, 0x3E, EditKey::Home, 0, 0x30},
        {"right at the end of the buffer stays", 0x3F0, 255, EditKey::Right, 0x3F0, 255},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto buffer = CountingBuffer(0x400);
        // A copy for the row, because the cache writes the new page start back through the pointer
        // it is given.
        std::int32_t start = row.start;
        CMemEditData data(&start, *buffer, 1);
        data.SetCursor(row.cursor);
        data.TextKey(row.key, false);
        EXPECT_EQ(start, row.expectedStart);
        EXPECT_EQ(data.Cursor(), row.expectedCursor);
    }
}

TEST_F(BufferEditorTest, HexPaneStepsThroughNibblesIntoTheNextPage) {
    auto buffer = CountingBuffer(0x400);
    std::int32_t start = 0;
    CMemEditData data(&start, *buffer, 1);
    // A byte takes three columns in the hex pane, two digits and a separator, so 3 * 15 + 1 is the
    // second digit of the row's last byte; row 15 makes it byte 255.
    data.HexClick(3 * 15 + 1, 15);  // low digit of byte 255
    EXPECT_EQ(data.Cursor(), 255);
    EXPECT_FALSE(data.HighNibble());
    // Right from a low digit goes to the high digit of the next byte. That is address 0x100, off
    // the page, so the view scrolls one line and the byte is found at 0x10 + 240.
    data.HexKey(EditKey::Right, false);
    EXPECT_EQ(start, 0x10);
    EXPECT_EQ(data.Cursor(), 240);
    EXPECT_TRUE(data.HighNibble());
    // Left is the mirror image: from a high digit to the low digit of the byte before, here
    // without scrolling.
    data.HexKey(EditKey::Left, false);
    EXPECT_EQ(data.Cursor(), 239);
    EXPECT_FALSE(data.HighNibble());
}

TEST_F(BufferEditorTest, TypedAddressLoadsThePageOnTheCaretsRow) {
    auto buffer = CountingBuffer(0x1000);
    std::int32_t start = 0;
    CMemEditData data(&start, *buffer, 1);
    // The address has nine digits, so column 8 counts ones, column 7 sixteens and column 6 units
    // of 0x100.
    data.AddressClick(6, 2);  // row 2 shows 0x20; the digit for 0x100
    // Typing 4 turns the row's 0x020 into 0x420. The page start becomes 0x420 less the row's
    // offset 0x20, so the typed address stays on the row being edited, and the caret moves one
    // digit on.
    EXPECT_TRUE(data.AddressChar('4'));
    EXPECT_EQ(start, 0x420 - 0x20);
    EXPECT_EQ(data.AddressText(2), "000000420");
    EXPECT_EQ(data.AddressColumn(), 7);
    data.AddressClick(0, 2);
    // The result says whether the key is a digit of the current radix, not whether the page moved:
    // this one returns true although the address is ignored.
    EXPECT_TRUE(data.AddressChar('f'));  // far beyond the buffer: ignored
    EXPECT_EQ(start, 0x400);
    EXPECT_FALSE(data.AddressChar('x'));
    // In radix 10 the letter A is no digit any more, and the unchanged page start 0x400 reads as
    // 1024.
    data.ToggleRadix();
    EXPECT_FALSE(data.AddressChar('A'));
    EXPECT_EQ(data.AddressText(0), "000001024");
}

TEST_F(BufferEditorTest, ChecksumCaptions) {
    // Hex is padded to 8 digits and decimal to 10, the most a 32-bit sum can need in each, so the
    // caption keeps its width. The last case has the top bit set and must print as an unsigned
    // number, not a negative one.
    EXPECT_EQ(ChecksumCaption(0xFF, 16), "ChkSum-H (000000FF)");
    EXPECT_EQ(ChecksumCaption(255, 10), "ChkSum-D (0000000255)");
    EXPECT_EQ(ChecksumCaption(0x80000000u, 10), "ChkSum-D (2147483648)");
}

// --- search --------------------------------------------------------------------------------------

struct SearchRow {
    const char* name;
    // Buffer address at which the pattern is planted.
    std::int32_t matchAt;
    int length;
    // 1 searches forward, 0 backward.
    int direction;
    std::int32_t from;  // page start; the cursor is 0
    int fromCursor;
    std::int32_t expectedStart;
    // Relative to the page start, like the two match bounds below.
    int expectedCursor;
    // The match covers matchStart up to but not including matchEnd, so a match ending on the
    // page's last byte has matchEnd 0x100.
    int matchStart;
    int matchEnd;
};

TEST_F(BufferEditorTest, SearchPlacesTheWholeMatchOnThePage) {
    // A match that fits an aligned page leaves the page there; otherwise the page is shifted until
    // the match fits. In the first row the match runs from 0x1FA to 0x20E and the page starts at
    // 0x1EE, giving 12 to 32. The cursor lands right after a forward match and right before a
    // backward one, so that a repeated search goes on beyond it; at address 0 there is no byte
    // before, and it stays at 0.
    const SearchRow rows[] = {
        {"forward across a page edge", 0x1FA, 20, 1, 0, 0, 0x1EE, 32, 12, 32},
        {"forward inside a page", 0x230, 4, 1, 0, 0, 0x200, 0x34, 0x30, 0x34},
        {"backward inside a page", 0x150, 4, 0, 0x300, 0, 0x100, 0x4F, 0x50, 0x54},
        {"backward ending on the page's last byte", 0x1F0, 16, 0, 0x300, 0, 0x100, 0xEF, 0xF0, 0x100},
        {"backward one byte past the page", 0x1F1, 16, 0, 0x300, 0, 0x120, 208, 209, 225},
        {"backward at address 0", 0, 8, 0, 0x300, 0, 0, 0, 0, 8},
    };
    for (const SearchRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto buffer = std::make_unique<TBuffer>(0x800, 4);
        std::vector<std::uint8_t> pattern(static_cast<std::size_t>(row.length));
        // The bytes count up from 0x40 without repeating, so the pattern cannot also match itself
        // at a shifted position.
        for (int i = 0; i < row.length; ++i) pattern[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x40 + i);
        buffer->Write(pattern.data(), row.matchAt, pattern.size());
        std::int32_t start = row.from;
        CMemEditData data(&start, *buffer, 1);
        data.SetCursor(row.fromCursor);
        SetPattern(data.searchRecord, pattern, row.direction);
        ASSERT_TRUE(data.SearchNext());
        EXPECT_EQ(start, row.expectedStart);
        EXPECT_EQ(data.Cursor(), row.expectedCursor);
        EXPECT_EQ(data.MatchStart(), row.matchStart);
        EXPECT_EQ(data.MatchEnd(), row.matchEnd);
        // Holds for all rows: the match lies wholly on the page, and start plus its offset gives
        // back the planted address.
        EXPECT_GE(data.MatchStart(), 0);
        EXPECT_LE(data.MatchEnd(), CMemEditData::PageSize);
        EXPECT_EQ(start + data.MatchStart(), row.matchAt);
        // The request to bring the match into view is handed out once; taking it clears it, so the
        // second call finds none.
        EXPECT_TRUE(data.TakeShowMatch());
        EXPECT_FALSE(data.TakeShowMatch());
    }
}

TEST_F(BufferEditorTest, NextFindsTheFollowingMatchAndAFailureKeepsThePlace) {
    auto buffer = std::make_unique<TBuffer>(0x800, 4);
    const std::uint8_t pattern[] = {1, 2, 3};
    buffer->Write(pattern, 0x10, 3);
    buffer->Write(pattern, 0x510, 3);
    std::int32_t start = 0;
    CMemEditData data(&start, *buffer, 1);
    SetPattern(data.searchRecord, {1, 2, 3}, 1);
    ASSERT_TRUE(data.SearchNext());
    EXPECT_EQ(start + data.MatchStart(), 0x10);
    // Nothing is moved in between: the search goes on from the cursor the first match left behind
    // it.
    ASSERT_TRUE(data.SearchNext());
    EXPECT_EQ(start + data.MatchStart(), 0x510);
    const std::int32_t keptStart = start;
    const int keptCursor = data.Cursor();
    // No match follows 0x510, and the search does not wrap round to the one at 0x10. Page and
    // cursor stay as they were.
    EXPECT_FALSE(data.SearchNext());
    EXPECT_EQ(start, keptStart);
    EXPECT_EQ(data.Cursor(), keptCursor);
    data.searchRecord.direction = 0;
    data.SetCursor(0);
    // Page 0x600 with cursor 0 lies beyond both matches, so searching backward meets 0x510 first
    // and 0x10 next.
    start = 0x600;
    data.LoadPage(0x600);
    ASSERT_TRUE(data.SearchNext());
    EXPECT_EQ(start + data.MatchStart(), 0x510);
    ASSERT_TRUE(data.SearchNext());
    EXPECT_EQ(start + data.MatchStart(), 0x10);
}

TEST_F(BufferEditorTest, SearchSeesEditsOfTheCurrentPage) {
    auto buffer = std::make_unique<TBuffer>(0x400, 4);
    std::int32_t start = 0;
    CMemEditData data(&start, *buffer, 1);
    data.TextClick(4, 3);
    EXPECT_TRUE(data.TextChar('K'));
    // Typing left the cursor behind the K at 0x34; a forward search has to start before it. The K
    // has not been written by a page change when the search begins, yet it must be found.
    data.SetCursor(0);
    SetPattern(data.searchRecord, {'K'}, 1);
    ASSERT_TRUE(data.SearchNext());
    EXPECT_EQ(start + data.MatchStart(), 0x34);
}

// --- operations ----------------------------------------------------------------------------------

TEST_F(BufferEditorTest, OperationRecordsStartFromTheBufferAndBlankFlag) {
    auto buffer = CountingBuffer(0x300);
    std::int32_t start = 0;
    CMemEditData blank(&start, *buffer, 1);
    // The end address is inclusive, so 0x300 bytes give 0x2FF.
    EXPECT_EQ(blank.fillRecord.to, 0x2FF);
    EXPECT_EQ(blank.fillRecord.value, 0xFF);
    EXPECT_EQ(blank.swapRecord.third, 1);
    // The last argument picks the suggested fill value: 0xFF for 1 above, 0 here.
    CMemEditData zero(&start, *buffer, 0);
    EXPECT_EQ(zero.fillRecord.value, 0);
}

TEST_F(BufferEditorTest, OperationsActOnTheBufferAndReloadThePage) {
    auto buffer = CountingBuffer(0x300);
    std::int32_t start = 0;
    CMemEditData data(&start, *buffer, 1);
    EXPECT_TRUE(data.HexChar('7'));  // a pending edit is written first
    // The ends are given in reverse on purpose: the fill covers 0x10 to 0x20, both included, and
    // 0x21 keeps its value.
    data.fillRecord = {0x20, 0x10, 0xAA};
    data.ApplyFill();
    EXPECT_EQ(buffer->GetByte(0), 0x70);
    EXPECT_EQ(buffer->GetByte(0x10), 0xAA);
    EXPECT_EQ(buffer->GetByte(0x20), 0xAA);
    EXPECT_EQ(buffer->GetByte(0x21), 0x21);
    EXPECT_EQ(data.PageByte(0x15), 0xAA);
    // The page was loaded afresh after the fill, so the filled bytes count as unchanged and are
    // not marked as edits.
    EXPECT_FALSE(data.ByteChanged(0x15));

    // Copies 0x100 to 0x103 to 0x40. The source is off the current page, so this works only on the
    // buffer itself, and its bytes 00 to 03 differ from the 40 to 43 they replace.
    data.copyRecord = {0x100, 0x103, 0x40};
    data.ApplyCopy();
    EXPECT_EQ(data.PageByte(0x40), 0x00);
    EXPECT_EQ(data.PageByte(0x43), 0x03);

    // A width of 2 reverses the bytes within each pair: 50 51 52 53 becomes 51 50 53 52.
    data.swapRecord = {0x50, 0x53, 2};
    data.ApplySwap();
    EXPECT_EQ(data.PageByte(0x50), 0x51);
    EXPECT_EQ(data.PageByte(0x51), 0x50);
    EXPECT_EQ(data.PageByte(0x53), 0x52);
}

struct FieldRow {
    const char* name;
    CMemEditOperationDialog::Kind kind;
    int radix;
    // The dialog's fields in order: from, to, and then the fill value, the copy destination or the
    // swap width, depending on the kind.
    std::array<const char*, 3> text;
    bool accepted;
    // Null asks for a refusal with some message, without comparing its text.
    const char* message;  // when refused
};

TEST_F(BufferEditorTest, OperationFieldsAreCheckedAgainstTheBuffer) {
    using Kind = CMemEditOperationDialog::Kind;
    // The rows run against a buffer of 0x100 bytes, so addresses end at FF. The third field's
    // limit depends on the kind: a byte for a fill, an address for a copy, and 0x400 for a swap
    // width, which is larger than this buffer and still accepted. 80000000 does not fit a positive
    // 32-bit signed number and must be refused as too large, not pass as negative.
    const FieldRow rows[] = {
        {"fill in range", Kind::Fill, 16, {"10", "FF", "5A"}, true, ""},
        {"fill to beyond the end",
         Kind::Fill,
         16,
         {"0", "100", "0"},
         false,
         "Value must be in the range 0h(0) to FFh(255)."},
        {"fill code 255 in radix 10", Kind::Fill, 10, {"0", "255", "255"}, true, ""},
        {"fill code 256 in radix 10",
         Kind::Fill,
         10,
         {"0", "255", "256"},
         false,
         "Value must be in the range 0h(0) to FFh(255)."},
        {"copy destination beyond the end",
         Kind::Copy,
         16,
         {"0", "10", "100"},
         false,
         "Value must be in the range 0h(0) to FFh(255)."},
        {"copy in range", Kind::Copy, 16, {"0", "10", "80"}, true, ""},
        {"swap width 0x400", Kind::Swap, 16, {"0", "FF", "400"}, true, ""},
        {"swap width 0x401",
         Kind::Swap,
         16,
         {"0", "FF", "401"},
         false,
         "Value must be in the range 0h(0) to 400h(1024)."},
        {"address beyond 31 bits",
         Kind::Swap,
         16,
         {"80000000", "FF", "2"},
         false,
         "Value must be in the range 0h(0) to FFh(255)."},
        {"garbage", Kind::Fill, 16, {"1G", "2", "3"}, false, nullptr},
    };
    for (const FieldRow& row : rows) {
        SCOPED_TRACE(row.name);
        // With true the exchange goes from the field texts to the record, the direction in which
        // the checks apply.
        DataExchange dx(true);
        OperationFields fields{{row.text[0], row.text[1], row.text[2]}};
        bool good = false;
        // 1, 2, 3 are marks that differ from the texts in the refused rows, so a partly stored
        // exchange would show.
        BufferFill fill{1, 2, 3};
        BufferRange range{1, 2, 3};
        if (row.kind == Kind::Fill) {
            good = ExchangeFill(dx, fields, fill, 0x100, row.radix);
        } else if (row.kind == Kind::Copy) {
            good = ExchangeCopy(dx, fields, range, 0x100, row.radix);
        } else {
            good = ExchangeSwap(dx, fields, range, 0x100, row.radix);
        }
        EXPECT_EQ(good, row.accepted);
        if (!row.accepted) {
            if (row.message != nullptr) {
                EXPECT_EQ(dx.message, row.message);
            }
            EXPECT_FALSE(dx.message.empty());
            // A refused exchange leaves the kept record as it was.
            EXPECT_EQ(fill.from, 1);
            EXPECT_EQ(fill.value, 3);
            EXPECT_EQ(range.third, 3);
        }
    }
}

TEST_F(BufferEditorTest, OperationDialogShowsAndTakesBackTheRecord) {
    CMemEditOperationDialog dialog(CMemEditOperationDialog::Kind::Fill, 0x1000, 16);
    dialog.SetFill({0x10, 0xFFF, 0xFF});
    EXPECT_EQ(dialog.Field(0)->text().toStdString(), "10");
    EXPECT_EQ(dialog.Field(1)->text().toStdString(), "FFF");
    // Lower-case digits are taken as well. The text reaches the record when SaveFields() succeeds,
    // so that call has to come before Fill() is read.
    dialog.Field(2)->setText(QStringLiteral("3c"));
    ASSERT_TRUE(dialog.SaveFields());
    EXPECT_EQ(dialog.Fill().value, 0x3C);
    EXPECT_EQ(dialog.Fill().to, 0xFFF);

    // The radix given at construction governs how the fields show: 0xFFF appears as 4095.
    CMemEditOperationDialog decimal(CMemEditOperationDialog::Kind::Swap, 0x1000, 10);
    decimal.SetRange({0, 0xFFF, 1024});
    EXPECT_EQ(decimal.Field(1)->text().toStdString(), "4095");
    EXPECT_EQ(decimal.Field(2)->text().toStdString(), "1024");
}

TEST_F(BufferEditorTest, ChecksumRangeMustLieInTheBuffer) {
    BufferSelection range{};
    ChecksumRangeFields fields{
        "10",
        "1FF",
    };
    DataExchange good(true);
    EXPECT_TRUE(ExchangeChecksumRange(good, fields, range, 0x200, 16));
    EXPECT_EQ(range.start, 0x10);
    EXPECT_EQ(range.end, 0x1FF);
    // One past the last address of 0x200 bytes. The start is still valid, so the refusal is due to
    // the end alone, and the range keeps the 1FF stored before.
    fields.to = "200";
    DataExchange bad(true);
    EXPECT_FALSE(ExchangeChecksumRange(bad, fields, range, 0x200, 16));
    EXPECT_EQ(bad.message, "Value must be in the range 0h(0) to 1FFh(511).");
    EXPECT_EQ(range.end, 0x1FF);
}

// --- the search pattern --------------------------------------------------------------------------

TEST_F(BufferEditorTest, TextThenHexDigitsEditOnePattern) {
    BufferSearch record{};
    // The editor works on the caller's record in place, so the tests read the result there without
    // a save step.
    SearchPatternEdit pattern(record);
    pattern.TypeCharacter('A');
    pattern.TypeCharacter('B');
    pattern.Home();
    // Hex digits overwrite the byte under the caret instead of inserting one: A (0x41) becomes
    // 0x31 and the length stays 2. After the second digit the caret is on the high half of byte 1.
    pattern.TypeHexDigit(3);
    pattern.TypeHexDigit(1);
    ASSERT_EQ(record.length, 2);
    EXPECT_EQ(record.pattern[0], 0x31);
    EXPECT_EQ(record.pattern[1], 0x42);
    EXPECT_EQ(pattern.Cursor(), 1);
    EXPECT_TRUE(pattern.HighNibble());
}

TEST_F(BufferEditorTest, LongPatternScrollsAndStopsAt49Bytes) {
    BufferSearch record{};
    SearchPatternEdit pattern(record);
    for (int i = 0; i < 35; ++i) pattern.TypeCharacter(static_cast<std::uint8_t>('a' + i % 26));
    // The pane follows the caret: with it at 35 the first byte shown is 8, which puts the caret 27
    // bytes into the view.
    EXPECT_EQ(pattern.First(), 8);
    pattern.Home();
    EXPECT_EQ(pattern.First(), 0);
    pattern.End();
    EXPECT_EQ(pattern.Cursor(), 35);
    EXPECT_EQ(pattern.First(), 8);
    // A byte takes two columns in the text pane too, so the caret stands at 2 * (35 - 8) = 54.
    EXPECT_EQ(pattern.CaretColumn(false), 54);
    // 35 + 30 would make 65 bytes; the pattern stops growing at 49 and the caret stays behind its
    // last byte, index 48.
    for (int i = 0; i < 30; ++i) pattern.TypeCharacter('z');
    EXPECT_EQ(record.length, SearchPatternEdit::MaxLength);
    EXPECT_EQ(pattern.Cursor(), SearchPatternEdit::MaxLength);
    EXPECT_EQ(record.pattern[48], 'z');
}

TEST_F(BufferEditorTest, PatternDeletion) {
    BufferSearch record{};
    SearchPatternEdit pattern(record);
    for (char c : std::string("wxyz")) pattern.TypeCharacter(static_cast<std::uint8_t>(c));
    pattern.Home();
    // There is nothing before the first byte, so the pattern keeps its four characters; Delete
    // then removes the w under the caret.
    pattern.Backspace();
    EXPECT_EQ(record.length, 4);
    pattern.Delete();
    ASSERT_EQ(record.length, 3);
    // The length is passed because the pattern is raw bytes, not a terminated string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.pattern), 3), "xyz");
    pattern.End();
    pattern.Backspace();
    ASSERT_EQ(record.length, 2);
    EXPECT_EQ(pattern.Cursor(), 2);
    pattern.Delete();  // at the end: nothing
    EXPECT_EQ(record.length, 2);
    // Two columns a byte: 3 / 2 is byte 1, and the remainder 1 its low digit.
    pattern.Click(3, true);  // low digit of byte 1
    EXPECT_EQ(pattern.Cursor(), 1);
    EXPECT_FALSE(pattern.HighNibble());
    pattern.Click(40, false);
    EXPECT_EQ(pattern.Cursor(), 2) << "a click beyond the pattern stops at its end";
}

TEST_F(BufferEditorTest, HexCaretDoesNotWrapOnTheSameByte) {
    BufferSearch record{};
    SearchPatternEdit pattern(record);
    pattern.HexLeft();  // at the first high digit: nowhere to go
    EXPECT_TRUE(pattern.HighNibble());
    EXPECT_EQ(pattern.CaretColumn(true), 0);
    // On an empty pattern the first digit creates the byte and the second completes it, 0xCD,
    // leaving the caret at the end of the pattern.
    pattern.TypeHexDigit(0xC);
    pattern.TypeHexDigit(0xD);
    EXPECT_EQ(record.pattern[0], 0xCD);
    EXPECT_EQ(pattern.Cursor(), 1);
    // The first step goes from column 2 to 3, the low digit of the position after the last byte.
    // The second has nowhere to go and must stay there rather than fall back to column 2.
    pattern.HexRight();
    pattern.HexRight();
    EXPECT_EQ(pattern.CaretColumn(true), 3);
}

// --- widgets -------------------------------------------------------------------------------------

void SendKey(CEditRect* pane, int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Calls the pane directly, so the test depends neither on keyboard focus nor on a shown
    // window.
    pane->PressKey(key, modifiers, text);
}

TEST_F(BufferEditorTest, KeysIntoTheDialogsPanesEditTheBuffer) {
    auto buffer = CountingBuffer(0x400);
    std::int32_t start = 0;
    BufferSelection range{0, 0x3FF, 0x2};
    {
        CMemEditDialog dialog(&start, *buffer, 1, &range);
        const auto panes = dialog.findChildren<CEditRect*>();
        // The panes are told apart by their place in this list, so the count has to hold before
        // they are indexed.
        ASSERT_EQ(panes.size(), 4);
        CEditRect* hex = panes[1];
        CEditRect* text = panes[2];
        SendKey(hex, Qt::Key_3, QStringLiteral("3"));
        SendKey(hex, Qt::Key_A, QStringLiteral("a"));
        EXPECT_EQ(dialog.Data().PageByte(0), 0x3A);
        EXPECT_EQ(dialog.Data().Cursor(), 1);
        // Both panes share one cursor: the hex digits left it on byte 1, and End in the text pane
        // takes it from there to 0x0F.
        SendKey(text, Qt::Key_End, QString());
        SendKey(text, Qt::Key_Q, QStringLiteral("Q"));
        EXPECT_EQ(dialog.Data().PageByte(0x0F), 'Q') << "End goes to the line's last byte";
        EXPECT_EQ(dialog.Data().Cursor(), 0x10);
        // Shows the last line, 0x3F0, on row 14: 0x3F0 - 0xE0 = 0x310. Leaving the first page is
        // also what writes its edits, and the scroll bar follows in byte addresses.
        SendKey(text, Qt::Key_PageDown, QString(), Qt::ControlModifier);
        EXPECT_EQ(start, 0x310);
        EXPECT_EQ(buffer->GetByte(0), 0x3A);
        EXPECT_EQ(dialog.ScrollBar()->value(), 0x310);

        dialog.OnChecksum();
        // Summed after the edits were written. The selected range 0 to 0x3FF is the whole buffer,
        // so both sums cover the same bytes.
        std::uint32_t sum = 0;
        for (std::uint8_t b : ReadAll(*buffer)) sum += b;
        EXPECT_EQ(dialog.ChecksumText().toStdString(), ChecksumCaption(sum, 16));
        // Changing the radix rewrites the caption of the checksum already shown, with no second
        // OnChecksum().
        dialog.OnRadix();
        EXPECT_EQ(dialog.AddressLabel().toStdString(), "Address-D");
        EXPECT_EQ(dialog.ChecksumText().toStdString(), ChecksumCaption(sum, 10));
        dialog.accept();
    }
    // Bit 0x1 was clear in the flags passed in and has to be clear still after the dialog is
    // accepted.
    EXPECT_EQ(range.flags & 0x1, 0u);
}

TEST_F(BufferEditorTest, SearchDialogPanesEditOnePatternTogether) {
    BufferSearch record{};
    // Set before the dialog is built, which takes its initial direction from the record.
    record.direction = 0;
    CMemEditSrh dialog(record);
    EXPECT_EQ(dialog.Direction(), 0);
    const auto panes = dialog.findChildren<CEditRect*>();
    ASSERT_EQ(panes.size(), 2);
    CEditRect* text = panes[0];
    CEditRect* hex = panes[1];
    EXPECT_TRUE(text->PressKey(Qt::Key_A, Qt::NoModifier, QStringLiteral("A")));
    EXPECT_TRUE(text->PressKey(Qt::Key_B, Qt::NoModifier, QStringLiteral("B")));
    // Home in the hex pane moves the caret that typing in the text pane had left at 2, so the
    // digits change the A and are not appended.
    EXPECT_TRUE(hex->PressKey(Qt::Key_Home, Qt::NoModifier, QString()));
    EXPECT_TRUE(hex->PressKey(Qt::Key_3, Qt::NoModifier, QStringLiteral("3")));
    EXPECT_TRUE(hex->PressKey(Qt::Key_1, Qt::NoModifier, QStringLiteral("1")));
    ASSERT_EQ(record.length, 2);
    EXPECT_EQ(record.pattern[0], 0x31);
    EXPECT_EQ(record.pattern[1], 0x42);
    // The hex pane takes digits by key only; Enter and Esc stay with the dialog.
    EXPECT_FALSE(hex->PressKey(Qt::Key_G, Qt::NoModifier, QStringLiteral("g")));
    // The key comes with a text, "\r"; the pane must refuse it and return false, so that it can
    // act as the dialog's button instead of entering the pattern.
    EXPECT_FALSE(hex->PressKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    EXPECT_FALSE(text->PressKey(Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b")));
    EXPECT_EQ(record.length, 2);
}

TEST_F(BufferEditorTest, EmptyBufferOpensAndCloses) {
    TBuffer buffer(0, 4);
    std::int32_t start = 0;
    // A range of 5 to 9 lies outside a buffer without bytes; opening and accepting must cope with
    // it.
    BufferSelection range{5, 9, 0x3};
    CMemEditDialog dialog(&start, buffer, 1, &range);
    // There is no byte under the cursor, so the digit leaves the page clean and accept() has
    // nothing to write.
    dialog.Data().HexChar('1');
    EXPECT_FALSE(dialog.Data().Dirty());
    dialog.OnUndo();
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(buffer.IsModified());
}

// The operator's part in a run of the editor.
class ScriptedRunner : public QtBufferEditorRunner {
public:
    std::function<void(CMemEditDialog&)> script;
    int runs = 0;

protected:
    // Runs the script on the live dialog in place of a modal loop, so the test does not wait for
    // an operator. The run is counted even when no script is set.
    void Exec(CMemEditDialog& dialog) override {
        ++runs;
        if (script) script(dialog);
    }
};

// Built on the core fixture because these tests go through the core services and read the checksum
// from its fake shell; the Qt application is still needed for the dialog.
class BufferEditorRunTest : public testsupport::CoreFixture {
protected:
    static void SetUpTestSuite() { apptest::TestApplication(); }
};

TEST_F(BufferEditorRunTest, EditThroughTheCoreServicesRecomputesTheChecksum) {
    auto buffer = CountingBuffer(0x200);
    ScriptedRunner runner;
    // The services keep a pointer to this local runner, so it is taken back at the end of the
    // test, before the runner is destroyed.
    shell::SetBufferEditorRunner(&runner);
    runner.script = [](CMemEditDialog& dialog) {
        dialog.Data().HexChar('0');
        dialog.Data().HexChar('0');  // byte 0 was already 0
        dialog.Data().HexChar('F');
        dialog.Data().HexChar('F');  // byte 1: 0x01 -> 0xFF
    };
    std::int32_t start = 0;
    BufferSelection range{};
    // The script's edits are on a page that is never left, so they reach the buffer when the
    // editor closes.
    RunBufferEditor(&start, *buffer, 1, true, &range);
    EXPECT_EQ(runner.runs, 1);
    EXPECT_EQ(buffer->GetByte(1), 0xFF);
    std::uint32_t sum = 0;
    for (std::uint8_t b : ReadAll(*buffer)) sum += b;
    EXPECT_EQ(shell.checksum, sum);

    // The next run opens where the last one left.
    runner.script = [](CMemEditDialog& dialog) { dialog.Data().TextKey(EditKey::PageDown, false); };
    RunBufferEditor(&start, *buffer, 1, true, &range);
    EXPECT_EQ(start, 0x100);
    // The expectation runs inside the dialog, where the page it opened on can be seen.
    runner.script = [](CMemEditDialog& dialog) { EXPECT_EQ(dialog.Data().PageStart(), 0x100); };
    RunBufferEditor(&start, *buffer, 1, true, &range);
    shell::SetBufferEditorRunner(nullptr);
}

class ScriptedChooser : public QtBufferChoiceDialog {
public:
    int pick = -1;  // -1 cancels
    std::string shownCaption;

protected:
    bool Exec(CSelBuffer& dialog) override {
        const auto buttons = dialog.findChildren<QRadioButton*>();
        for (QRadioButton* button : buttons) {
            // One button always reads "Edit Buffer"; the other carries the caption handed to
            // ChooseBuffer(), and that is the one kept.
            if (button->text() != QStringLiteral("Edit Buffer")) shownCaption = button->text().toStdString();
        }
        // The main buffer is preselected, checked before the script picks anything.
        EXPECT_EQ(dialog.Choice(), 0);
        // False stands for a cancelled dialog, which has to give Cancelled whatever choice is set
        // in it.
        if (pick < 0) return false;
        dialog.SetChoice(static_cast<std::int16_t>(pick));
        return true;
    }
};

TEST_F(BufferEditorTest, BufferChooserAnswers) {
    struct Row {
        int pick;
        int expected;
    };
    const Row rows[] = {{0, shell::BufferChoiceDialog::MainBuffer},
                        {1, shell::BufferChoiceDialog::SecondBuffer},
                        {-1, shell::BufferChoiceDialog::Cancelled}};
    for (const Row& row : rows) {
        // A new chooser for the row, so the caption checked below was shown in this run and not in
        // an earlier one.
        ScriptedChooser chooser;
        chooser.pick = row.pick;
        EXPECT_EQ(chooser.ChooseBuffer("Extra Buffer"), row.expected);
        EXPECT_EQ(chooser.shownCaption, "Extra Buffer");
    }
}

}  // namespace
