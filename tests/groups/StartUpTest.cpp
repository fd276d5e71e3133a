// The program's start-up must leave every operation-group class that a family
// code can call for registered with the factory; a class missing here would
// only show up when an operator picks such a device.

#include <gtest/gtest.h>

#include "groups/FamilyGroups.h"
#include "runtime/GroupFactory.h"
#include "runtime/StartUp.h"
#include "tables/BuiltInTables.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/ScratchEnvironment.h"

namespace {

class StartUpTest : public testsupport::CoreFixture {
protected:
    // The start-up makes the program's folders below the documents folder:
    // a scratch one, not the user's.
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_FALSE(documents.Path().empty());
        setenv("XDG_DOCUMENTS_DIR", documents.Path().c_str(), 1);
    }
    void TearDown() override {
        ClearGroupClasses();
        FreeBuiltInTables();
        testsupport::CoreFixture::TearDown();
    }

    testsupport::SavedVariable savedDocuments{"XDG_DOCUMENTS_DIR"};
    testsupport::ScratchFolder documents;
};

TEST_F(StartUpTest, EveryGroupClassOfTheFamilyTableIsRegistered) {
    ClearGroupClasses();
    RunCoreStartUp();
    RegisterFamilyGroupClasses();
    for (const GroupClassRow& row : GroupClassTable) {
        if (row.className == nullptr) continue;
        EXPECT_NE(FindGroupClass(row.className), nullptr) << row.className << " (family " << row.familyCode << ")";
    }
}

}  // namespace
