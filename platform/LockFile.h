#pragma once
// The exclusive lock file that keeps two copies of the program from talking
// to the same programmers at once. Held from construction to destruction.

#include <filesystem>

namespace platform {

class LockFile {
public:
    enum class State {
        Held,           // this object holds the lock
        HeldElsewhere,  // another process (or another LockFile) holds it
        OpenFailed,     // the file could not be opened or created (empty path included)
        Released,       // held once, given up by Release
    };

    explicit LockFile(const std::filesystem::path& path);
    ~LockFile();
    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    State GetState() const { return state_; }
    bool IsHeld() const { return state_ == State::Held; }
    // Gives the lock up early; the destructor does it otherwise.
    void Release();

private:
    int fd_ = -1;
    State state_ = State::OpenFailed;
};

}  // namespace platform
