#include "app/core/MessageLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

MessageLogFile::~MessageLogFile() {
    Close();
}

bool MessageLogFile::Start(const std::string& path) {
    Close();
    path_ = path;
    return Open(O_TRUNC);
}

bool MessageLogFile::Append(std::string_view text) {
    if (path_.empty()) {
        reason_ = ENOENT;
        return false;
    }
    // One look at the path per line: writes into a file that was removed
    // meanwhile would reach no record at all.
    if ((fd_ < 0 || !StillInPlace()) && !Open(0)) {
        return false;
    }
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    const char* next = line.data();
    std::size_t left = line.size();
    // Straight to the file system, unbuffered: only what the process still
    // held would be lost with it.
    while (left > 0) {
        const ssize_t written = ::write(fd_, next, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            reason_ = written < 0 ? errno : EIO;
            return false;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool MessageLogFile::Open(int flags) {
    Close();
    // The data folder as start-up makes it, with the folders above it.
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | flags, 0666);
    if (fd_ < 0) {
        reason_ = errno;
        return false;
    }
    struct stat status {};
    if (::fstat(fd_, &status) == 0) {
        device_ = status.st_dev;
        inode_ = status.st_ino;
    }
    return true;
}

bool MessageLogFile::StillInPlace() const {
    struct stat status {};
    return ::stat(path_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_;
}

void MessageLogFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
