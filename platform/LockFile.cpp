/*
 * Holds an exclusive flock on a file for as long as its descriptor stays open. The constructor
 * tries once without waiting and records the outcome in state_. Release or destruction closes the
 * descriptor, while the file itself stays on disk.
 */
#include "platform/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

LockFile::LockFile(const std::filesystem::path& path) {
    if (path.empty()) {
        return;
    }
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        return;
    }
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        state_ = State::Held;
        return;
    }
    // errno is read before close, which could overwrite it.
    state_ = (errno == EWOULDBLOCK) ? State::HeldElsewhere : State::OpenFailed;
    ::close(fd_);
    fd_ = -1;
}

LockFile::~LockFile() {
    Release();
}

// The source is left with descriptor -1, so its destructor cannot close the lock that moved here.
LockFile::LockFile(LockFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(std::exchange(other.state_, State::OpenFailed)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        state_ = std::exchange(other.state_, State::OpenFailed);
    }
    return *this;
}

void LockFile::Release() {
    if (fd_ >= 0) {
        // Closing the last descriptor of the open file drops the flock.
        ::close(fd_);
        fd_ = -1;
    }
    // Failed states are kept, and a second call changes nothing.
    if (state_ == State::Held) {
        state_ = State::Released;
    }
}

}  // namespace platform
