// The device text table is read by indexes from catalogue and project files:
// every index, however wrong, reads a row.

#include <gtest/gtest.h>

#include <climits>

#include "tables/DeviceTextTable.h"

namespace {

TEST(DeviceTextTable, RowZeroAndIndexesOutsideTheTableReadAsNone) {
    for (const int index : {0, -1, 213, 214, 237, 238, 4000, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(AdapterNameText(index), index == 0 ? "None" : AdapterNameText(0));
        EXPECT_EQ(DeviceNoteText(index), index == 0 ? "No Note" : DeviceNoteText(0));
        EXPECT_EQ(DeviceNoticeText(index), "");
        EXPECT_EQ(DeviceIdEntryAt(index), nullptr);
    }
    EXPECT_EQ(AdapterNameText(1), "Customer Adapter");
    EXPECT_EQ(DeviceNoteText(1), "This device requires an adapter.");
}

TEST(DeviceTextTable, AnIdListGivesItsCodesAddressesAndCaptions) {
    const DeviceIdEntry* entry = DeviceIdEntryAt(1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->CodeCount(), 2);
    EXPECT_EQ(entry->Code(0), 0x5A);
    EXPECT_EQ(entry->Code(1), 0xB4);
    EXPECT_EQ(entry->Code(2), 0);  // beyond the list
    EXPECT_EQ(entry->Code(-1), 0);
    EXPECT_STREQ(entry->Caption(0), "Man. ID");
    EXPECT_STREQ(entry->Caption(1), "Dev ID1");
    EXPECT_STREQ(entry->Caption(2), "");
    EXPECT_EQ(entry->Addresses.size(), 2u);
}

}  // namespace
