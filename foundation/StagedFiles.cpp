#include "foundation/StagedFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/ByteOrder.h"

namespace {

std::atomic<unsigned> nextTempNumber{0};

std::string SystemText(int code) {
    return std::generic_category().message(code);
}

// "<stem>-<pid>-<n><ending>": the pid of the writer, or 0 when the name is
// not of that form.
pid_t OwnerPid(const std::string& name, std::string_view ending) {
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

// A file of this naming that a process which is gone left in the folder,
// and that belongs to this user.
bool LeftByGoneProcess(const std::filesystem::path& path, std::string_view ending) {
    const pid_t pid = OwnerPid(path.filename().string(), ending);
    if (pid == 0 || pid == ::getpid() || ProcessRuns(pid)) return false;
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid();
}

// Makes the renames of the folder reach the disk in the order they were
// made, as far as the system allows.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The record of a sealed set: this header with its NUL, the u16 number of
// files, then for each file its temporary name and its target's name, each
// as a u16 length and the characters. Both are names in the record's folder.
constexpr char SetHeader[] = "Staged Set";
constexpr std::size_t SetRecordLimit = 1 << 16;

void PutName(std::vector<std::uint8_t>& out, const std::string& name) {
    std::uint8_t length[2];
    platform::PutLe16(length, static_cast<std::uint16_t>(name.size()));
    out.insert(out.end(), length, length + 2);
    out.insert(out.end(), name.begin(), name.end());
}

// A plain name of a file in the folder, nothing that leads out of it.
bool PlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The temporary and target names of a set record; nothing when the file is
// not one.
std::vector<std::pair<std::string, std::string>> ReadSetRecord(const std::filesystem::path& path) {
    std::vector<std::pair<std::string, std::string>> files;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(SetRecordLimit + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    std::size_t pos = sizeof SetHeader;
    if (bytes.size() < pos + 2 || std::memcmp(bytes.data(), SetHeader, sizeof SetHeader) != 0) return {};
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t count = platform::GetLe16(data + pos);
    pos += 2;
    const auto name = [&](std::string& out) {
        if (bytes.size() - pos < 2) return false;
        const std::size_t length = platform::GetLe16(data + pos);
        pos += 2;
        if (bytes.size() - pos < length) return false;
        out.assign(bytes.data() + pos, length);
        pos += length;
        return PlainName(out);
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::string temp;
        std::string target;
        if (!name(temp) || !name(target)) return {};
        files.emplace_back(std::move(temp), std::move(target));
    }
    return pos == bytes.size() ? files : std::vector<std::pair<std::string, std::string>>{};
}

// Completes the sets that processes now gone sealed in the folder and did
// not finish: every file of the set still waiting beside its target
// replaces it. The ones already renamed are gone from beside their targets.
void CompleteInterruptedSets(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> records;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (LeftByGoneProcess(it->path(), ".set")) records.push_back(it->path());
    }
    for (const std::filesystem::path& record : records) {
        for (const auto& [temp, target] : ReadSetRecord(record)) {
            const std::filesystem::path waiting = folder / temp;
            struct stat info {};
            if (::lstat(waiting.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid())
                (void)::rename(waiting.c_str(), (folder / target).c_str());
        }
        SyncFolder(folder);
        std::error_code ignored;
        std::filesystem::remove(record, ignored);
    }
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
    const std::filesystem::path here = folder.empty() ? std::filesystem::path(".") : folder;
    CompleteInterruptedSets(here);
    std::error_code ec;
    std::filesystem::directory_iterator it(here, ec);
    if (ec) return 0;
    int removed = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!LeftByGoneProcess(it->path(), ".tmp")) continue;
        std::error_code ignored;
        if (std::filesystem::remove(it->path(), ignored)) ++removed;
    }
    return removed;
}

StagedFiles::~StagedFiles() {
    // A sealed set that replaced some of its targets stays for the folder's
    // next cleaning to complete: taking it back is no longer possible.
    if (!record_.empty() && renamed_) return;
    std::error_code ignored;
    if (!record_.empty()) std::filesystem::remove(record_, ignored);
    for (const Staged& s : staged_) std::filesystem::remove(s.temp, ignored);
}

std::filesystem::path StagedFiles::WriteBeside(const std::filesystem::path& target, const void* bytes,
                                               std::size_t size) {
    const std::filesystem::path folder = target.parent_path();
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
        return {};
    }
    // A file replaced keeps its permissions.
    struct stat like {};
    if (::stat(target.c_str(), &like) == 0) (void)::fchmod(fd, like.st_mode & 07777);
    const bool written = WriteAll(fd, bytes, size) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        error_.created = true;
        error_.reason = SystemText(written ? errno : writeErrno);
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return {};
    }
    return temp;
}

bool StagedFiles::Stage(const std::filesystem::path& target, const void* bytes, std::size_t size) {
    // Nothing joins a set once it is sealed.
    if (error_.Failed() || !record_.empty()) return false;
    RemoveStaleTempFiles(target.parent_path());
    const std::filesystem::path temp = WriteBeside(target, bytes, size);
    if (temp.empty()) return false;
    staged_.push_back({temp, target});
    return true;
}

bool StagedFiles::Seal(std::string_view stem) {
    if (error_.Failed() || !record_.empty()) return !error_.Failed();
    if (staged_.empty()) return true;
    const std::filesystem::path folder = staged_.front().target.parent_path();
    std::vector<std::uint8_t> bytes(SetHeader, SetHeader + sizeof SetHeader);
    bytes.resize(bytes.size() + 2);
    platform::PutLe16(&bytes[sizeof SetHeader], static_cast<std::uint16_t>(staged_.size()));
    for (const Staged& s : staged_) {
        if (s.target.parent_path() != folder) {
            error_.path = s.target;
            error_.reason = SystemText(EXDEV);
            return false;
        }
        PutName(bytes, s.temp.filename().string());
        PutName(bytes, s.target.filename().string());
    }
    const std::filesystem::path record = TempNameBeside(folder, stem, ".set");
    const std::filesystem::path temp = WriteBeside(record, bytes.data(), bytes.size());
    if (temp.empty()) return false;
    if (::rename(temp.c_str(), record.c_str()) != 0) {
        error_.created = true;
        error_.reason = SystemText(errno);
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return false;
    }
    record_ = record;
    SyncFolder(folder);
    return true;
}

bool StagedFiles::Commit(std::size_t count) {
    if (error_.Failed()) return false;
    for (; count > 0 && !staged_.empty(); --count) {
        const Staged& s = staged_.front();
        if (::rename(s.temp.c_str(), s.target.c_str()) != 0) {
            error_.path = s.target;
            error_.created = true;
            error_.reason = SystemText(errno);
            return false;
        }
        renamed_ = true;
        staged_.erase(staged_.begin());
    }
    if (staged_.empty() && !record_.empty()) {
        // Every file is in place: the record may go, after the renames.
        SyncFolder(record_.parent_path());
        std::error_code ignored;
        std::filesystem::remove(record_, ignored);
        record_.clear();
    }
    return true;
}
