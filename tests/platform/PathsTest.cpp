/*
 * Checks how the documents folder is chosen from the environment, and what the executable folder
 * and system description contain. Each documents test sets or clears both variables before calling
 * DocumentsFolder(): a usable XDG_DOCUMENTS_DIR comes first, then Documents under HOME, then no
 * folder at all. Successful lookups must also leave the folder existing on disk.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>

#include "platform/Paths.h"
#include "tests/support/ScratchEnvironment.h"

namespace {

using testsupport::SavedVariable;
using testsupport::ScratchFolder;
namespace fs = std::filesystem;

class DocumentsFolderTest : public ::testing::Test {
protected:
    SavedVariable home{"HOME"};
    SavedVariable xdg{"XDG_DOCUMENTS_DIR"};
    ScratchFolder scratch;
};

TEST_F(DocumentsFolderTest, XdgDocumentsDirWinsAndIsCreated) {
    // Neither level exists yet, so the lookup has to create parents as well, and the space checks
    // that the value is taken whole.
    const fs::path docs = scratch.Path() / "My Docs" / "deep";
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    // HOME is usable too, so the result shows precedence; the last check shows that the losing
    // candidate is not created as a side effect.
    setenv("HOME", scratch.Path().c_str(), 1);
    const auto folder = platform::DocumentsFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, docs);
    EXPECT_TRUE(fs::is_directory(docs));
    EXPECT_FALSE(fs::exists(scratch.Path() / "Documents"));
}

TEST_F(DocumentsFolderTest, HomeDocumentsWhenXdgIsUnsetOrEmpty) {
    // The cast gives both list elements the type const char*, which the braced list needs to be
    // deduced. The first pass creates Documents, so the second also covers a folder that already
    // exists.
    for (const char* xdgValue : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(xdgValue == nullptr ? "unset" : "empty");
        if (xdgValue == nullptr) {
            unsetenv("XDG_DOCUMENTS_DIR");
        } else {
            setenv("XDG_DOCUMENTS_DIR", xdgValue, 1);
        }
        setenv("HOME", scratch.Path().c_str(), 1);
        const auto folder = platform::DocumentsFolder();
        ASSERT_TRUE(folder);
        EXPECT_EQ(*folder, scratch.Path() / "Documents");
        EXPECT_TRUE(fs::is_directory(*folder));
    }
}

TEST_F(DocumentsFolderTest, UnusableXdgFallsBackToHomeDocuments) {
    // A relative folder would move with the working folder; a file is no folder.
    std::ofstream(scratch.Path() / "plainfile") << "x";
    // Kept in a named string because the loop holds a pointer into it; c_str() on a temporary
    // would dangle.
    const std::string fileAsFolder = (scratch.Path() / "plainfile").string();
    for (const char* xdgValue : {"relative/docs", fileAsFolder.c_str()}) {
        SCOPED_TRACE(xdgValue);
        setenv("XDG_DOCUMENTS_DIR", xdgValue, 1);
        setenv("HOME", scratch.Path().c_str(), 1);
        const auto folder = platform::DocumentsFolder();
        ASSERT_TRUE(folder);
        EXPECT_EQ(*folder, scratch.Path() / "Documents");
    }
}

TEST_F(DocumentsFolderTest, NoneWhenNothingUsable) {
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("HOME");
    EXPECT_FALSE(platform::DocumentsFolder());

    // Documents exists as a file and cannot become a folder.
    std::ofstream(scratch.Path() / "Documents") << "x";
    setenv("HOME", scratch.Path().c_str(), 1);
    EXPECT_FALSE(platform::DocumentsFolder());
}

TEST(ExecutableFolder, HoldsTheRunningTestProgram) {
    const fs::path folder = platform::ExecutableFolder();
    EXPECT_TRUE(folder.is_absolute());
    // This depends on the test binary being named platform_tests.
    EXPECT_TRUE(fs::exists(folder / "platform_tests"));
}

TEST(SystemDescription, NamesTheKernelAndMachine) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const std::string text = platform::SystemDescription();
    // rfind with position 0 can match only at the very start, so the text must begin with the
    // system name.
    EXPECT_EQ(text.rfind(names.sysname, 0), 0u) << text;
    EXPECT_NE(text.find(names.release), std::string::npos) << text;
    EXPECT_NE(text.find(names.machine), std::string::npos) << text;
}

}  // namespace
