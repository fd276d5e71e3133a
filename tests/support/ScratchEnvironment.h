/*
 * Two guards that do their work in the constructor and undo it in the destructor, so a test needs
 * no clean-up code on an early return.
 */
#pragma once
// A scratch folder and an environment that is put back afterwards, for tests
// that move HOME and XDG_DOCUMENTS_DIR around.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            // Copied, because a later setenv may invalidate the pointer getenv returned.
            value_ = value;
        }
    }
    ~SavedVariable() {
        if (value_) {
            setenv(name_.c_str(), value_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    std::string name_;
    // Without a value the variable was unset, which differs from set but empty: the destructor
    // removes the first and restores the second.
    std::optional<std::string> value_;
};

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orbelin-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    // Stays empty when mkdtemp fails, so a test can tell from Path() that it has no folder.
    std::filesystem::path path_;
};

}  // namespace testsupport
