#pragma once
// Core fixture with the built-in tables registered as at start-up; the
// registries are freed again at tear-down, as the program does at exit.

#include "tables/BuiltInTables.h"
#include "tests/support/CoreFixture.h"

class TablesFixture : public testsupport::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        RegisterBuiltInTables();
    }
    void TearDown() override {
        FreeBuiltInTables();
        CoreFixture::TearDown();
    }
};
