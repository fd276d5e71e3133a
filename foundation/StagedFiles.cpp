#include "foundation/StagedFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

namespace {

std::atomic<unsigned> nextTempNumber{0};

std::string SystemText(int code) {
    return std::generic_category().message(code);
}

// "<stem>-<pid>-<n>.tmp": the pid of the writer, or 0 when the name is not
// of that form.
pid_t TempOwnerPid(const std::string& name) {
    constexpr std::string_view ending = ".tmp";
    if (name.size() <= ending.size() || !name.ends_with(ending)) return 0;
    const std::string_view base(name.data(), name.size() - ending.size());
    const std::size_t lastDash = base.rfind('-');
    if (lastDash == std::string_view::npos || lastDash + 1 == base.size() || lastDash == 0) return 0;
    const std::size_t pidDash = base.rfind('-', lastDash - 1);
    if (pidDash == std::string_view::npos || pidDash == 0 || pidDash + 1 == lastDash) return 0;
    const std::string_view number = base.substr(lastDash + 1);
    const std::string_view pidText = base.substr(pidDash + 1, lastDash - pidDash - 1);
    for (char c : number)
        if (c < '0' || c > '9') return 0;
    long long pid = 0;
    const auto [end, ec] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    if (ec != std::errc() || end != pidText.data() + pidText.size() || pid <= 0 || pid > 0x7FFFFFFF) return 0;
    return static_cast<pid_t>(pid);
}

bool ProcessRuns(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

bool WriteAll(int fd, const void* bytes, std::size_t size) {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::filesystem::path TempNameBeside(const std::filesystem::path& folder, std::string_view stem,
                                     std::string_view extension) {
    std::string name(stem);
    name += "-" + std::to_string(::getpid()) + "-" + std::to_string(nextTempNumber++);
    name += extension;
    return (folder.empty() ? std::filesystem::path(".") : folder) / name;
}

int RemoveStaleTempFiles(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : folder, ec);
    if (ec) return 0;
    int removed = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::filesystem::path& path = it->path();
        const pid_t pid = TempOwnerPid(path.filename().string());
        if (pid == 0 || pid == ::getpid() || ProcessRuns(pid)) continue;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) continue;
        std::error_code ignored;
        if (std::filesystem::remove(path, ignored)) ++removed;
    }
    return removed;
}

StagedFiles::~StagedFiles() {
    for (const Staged& s : staged_) {
        std::error_code ignored;
        std::filesystem::remove(s.temp, ignored);
    }
}

bool StagedFiles::Stage(const std::filesystem::path& target, const void* bytes, std::size_t size) {
    if (error_.Failed()) return false;
    const std::filesystem::path folder = target.parent_path();
    RemoveStaleTempFiles(folder);
    error_.path = target;
    int fd = -1;
    std::filesystem::path temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TempNameBeside(folder, target.filename().string(), ".tmp");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error_.reason = SystemText(errno);
        return false;
    }
    staged_.push_back({temp, target});
    // A file replaced keeps its permissions.
    struct stat like {};
    if (::stat(target.c_str(), &like) == 0) (void)::fchmod(fd, like.st_mode & 07777);
    const bool written = WriteAll(fd, bytes, size) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        error_.created = true;
        error_.reason = SystemText(written ? errno : writeErrno);
        return false;
    }
    return true;
}

bool StagedFiles::Commit() {
    if (error_.Failed()) return false;
    while (!staged_.empty()) {
        const Staged s = staged_.front();
        if (::rename(s.temp.c_str(), s.target.c_str()) != 0) {
            error_.path = s.target;
            error_.created = true;
            error_.reason = SystemText(errno);
            return false;
        }
        staged_.erase(staged_.begin());
    }
    return true;
}
