/*
 * Builds one root folder with three subfolders, points three environment variables at them, and
 * reports at the end what was left in the temporary one. An empty root_ means no folder was made:
 * the variables then stay as they were, and both the destructor and the check have nothing to do.
 * The header's SavedVariable members read the old values before the constructor's body runs, and
 * put them back after the destructor's body has removed the tree.
 */
#include "tests/support/ProcessFolders.h"

#include <stdlib.h>

#include <cstdio>
#include <string>
#include <system_error>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr const char* TemporaryName = "tmp";
constexpr const char* ConfigurationName = "config";
constexpr const char* RuntimeName = "runtime";

}  // namespace

ProcessFolders::ProcessFolders() {
    std::error_code ec;
    // Asked before TMPDIR is changed below, so the root lands in the temporary folder the program
    // was started with.
    const fs::path given = fs::temp_directory_path(ec);
    if (ec) return;
    std::string pattern = (given / "orbelin-tests-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string and holds
    // the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    // mkdtemp leaves the root to its owner alone, as Qt wants of a runtime folder.
    for (const char* name : {TemporaryName, ConfigurationName, RuntimeName}) {
        fs::create_directory(root_ / name, ec);
        fs::permissions(root_ / name, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    setenv("TMPDIR", (root_ / TemporaryName).c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / ConfigurationName).c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / RuntimeName).c_str(), 1);
}

ProcessFolders::~ProcessFolders() {
    if (root_.empty()) return;
    std::error_code ec;
    fs::remove_all(root_, ec);
}

bool ProcessFolders::TemporaryFolderLeftEmpty() const {
    if (root_.empty()) return true;
    const fs::path temporary = root_ / TemporaryName;
    std::error_code ec;
    bool empty = true;
    // A default-constructed iterator marks the end; the error_code overloads stop the walk instead
    // of throwing.
    for (auto it = fs::recursive_directory_iterator(temporary, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (empty) std::fprintf(stderr, "Left in the temporary folder by this test program:\n");
        empty = false;
        std::fprintf(stderr, "  %s\n", it->path().lexically_relative(temporary).c_str());
    }
    return empty;
}

}  // namespace testsupport
