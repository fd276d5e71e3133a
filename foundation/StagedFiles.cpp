#include "foundation/StagedFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/ByteOrder.h"

namespace {

std::atomic<unsigned> nextTempNumber{0};

std::string SystemText(int code) {
    return std::generic_category().message(code);
}

// Which run of a process wrote a file: the system's boot, the process's
// start in clock ticks since that boot, and a random number of the run. A
// process id alone is given again to a later process, which must not take
// the files of a killed run for its own, nor take a process that runs under
// the same id for the writer. The text has no '-', so names stay
// "<stem>-<run>-<pid>-<n><ending>".
struct RunTag {
    std::string boot;  // 8 hexadecimal digits
    unsigned long long start = 0;
    std::string text;
};

constexpr std::size_t BootDigits = 8;
constexpr std::size_t RandomDigits = 8;
// The field of /proc/<pid>/stat behind the command's ')' that holds the start.
constexpr int StartField = 19;

bool HexDigits(std::string_view text, std::size_t count) {
    return text.size() == count && std::all_of(text.begin(), text.end(),
                                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string ThisBoot() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    std::string digits;
    for (char c : id) {
        if (digits.size() == BootDigits) break;
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) digits.push_back(c);
    }
    // Without it the start alone tells the runs apart.
    return digits.size() == BootDigits ? digits : std::string(BootDigits, '0');
}

std::optional<unsigned long long> StartTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The command name may hold blanks and parentheses: the fields count
    // from its last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 0; i <= StartField; ++i)
        if (!(fields >> field)) return std::nullopt;
    unsigned long long start = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), start);
    if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return start;
}

// This process's run; a child made by fork is a run of its own.
RunTag OwnRun() {
    static std::mutex guard;
    static pid_t owner = 0;
    static RunTag own;
    const std::lock_guard<std::mutex> lock(guard);
    if (owner != ::getpid()) {
        owner = ::getpid();
        own.boot = ThisBoot();
        own.start = StartTicks(owner).value_or(0);
        unsigned number = 0;
        try {
            number = std::random_device{}();
        } catch (const std::exception&) {
            // Without the system's source the clock still tells runs apart.
            number = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
        }
        char random[RandomDigits + 1];
        std::snprintf(random, sizeof random, "%08x", number);
        own.text = own.boot + "." + std::to_string(own.start) + "." + random;
    }
    return own;
}

std::optional<RunTag> ParseRun(std::string_view text) {
    const std::size_t first = text.find('.');
    const std::size_t last = text.rfind('.');
    if (first == std::string_view::npos || first == last) return std::nullopt;
    RunTag run;
    run.boot = std::string(text.substr(0, first));
    const std::string_view start = text.substr(first + 1, last - first - 1);
    const auto [end, ec] = std::from_chars(start.data(), start.data() + start.size(), run.start);
    if (!HexDigits(run.boot, BootDigits) || ec != std::errc() || end != start.data() + start.size() ||
        !HexDigits(text.substr(last + 1), RandomDigits))
        return std::nullopt;
    run.text = std::string(text);
    return run;
}

// The writer named in "<stem>-<run>-<pid>-<n><ending>"; names of earlier
// versions have no run, "<stem>-<pid>-<n><ending>". Nothing when the name
// is not of that form.
struct Writer {
    pid_t pid = 0;
    std::optional<RunTag> run;
};

std::optional<Writer> WriterOf(const std::string& name, std::string_view ending) {
    if (name.size() <= ending.size() || !name.ends_with(ending)) return std::nullopt;
    const std::string_view base(name.data(), name.size() - ending.size());
    const std::size_t lastDash = base.rfind('-');
    if (lastDash == std::string_view::npos || lastDash + 1 == base.size() || lastDash == 0) return std::nullopt;
    const std::size_t pidDash = base.rfind('-', lastDash - 1);
    if (pidDash == std::string_view::npos || pidDash + 1 == lastDash) return std::nullopt;
    const std::string_view number = base.substr(lastDash + 1);
    const std::string_view pidText = base.substr(pidDash + 1, lastDash - pidDash - 1);
    for (char c : number)
        if (c < '0' || c > '9') return std::nullopt;
    long long pid = 0;
    const auto [end, ec] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    if (ec != std::errc() || end != pidText.data() + pidText.size() || pid <= 0 || pid > 0x7FFFFFFF)
        return std::nullopt;
    Writer writer;
    writer.pid = static_cast<pid_t>(pid);
    if (pidDash > 0) {
        const std::size_t runDash = base.rfind('-', pidDash - 1);
        if (runDash != std::string_view::npos) writer.run = ParseRun(base.substr(runDash + 1, pidDash - runDash - 1));
    }
    // A name of the earlier form needs a stem in front of its pid.
    if (!writer.run && pidDash == 0) return std::nullopt;
    return writer;
}

bool ProcessRuns(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool WriterGone(const Writer& writer) {
    const RunTag own = OwnRun();
    // This run names every file it writes with its run: a name of the
    // earlier form under this pid is of a run before it.
    if (!writer.run) return writer.pid == ::getpid() || !ProcessRuns(writer.pid);
    if (writer.run->boot != own.boot) return true;
    if (writer.pid == ::getpid()) return writer.run->text != own.text;
    if (!ProcessRuns(writer.pid)) return true;
    // Another process now has the id when it started at another time.
    const std::optional<unsigned long long> start = StartTicks(writer.pid);
    return start && *start != writer.run->start;
}

// A file of this naming that a run which is gone left in the folder, and
// that belongs to this user.
bool LeftByGoneProcess(const std::filesystem::path& path, std::string_view ending) {
    const std::optional<Writer> writer = WriterOf(path.filename().string(), ending);
    if (!writer || !WriterGone(*writer)) return false;
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid();
}

// The longest name the folder takes.
std::size_t NameLimit(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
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

bool Later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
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
        struct stat sealed {};
        if (::lstat(record.c_str(), &sealed) != 0) continue;
        for (const auto& [temp, target] : ReadSetRecord(record)) {
            const std::filesystem::path waiting = folder / temp;
            const std::filesystem::path replaced = folder / target;
            struct stat info {};
            if (::lstat(waiting.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) continue;
            // A target written after the set was sealed comes from a later
            // save: the set's older content must not go back over it.
            struct stat now {};
            if (::lstat(replaced.c_str(), &now) == 0 && Later(now.st_mtim, sealed.st_mtim)) {
                (void)::unlink(waiting.c_str());
                continue;
            }
            (void)::rename(waiting.c_str(), replaced.c_str());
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
    const std::filesystem::path here = folder.empty() ? std::filesystem::path(".") : folder;
    const std::string tail = "-" + OwnRun().text + "-" + std::to_string(::getpid()) + "-" +
                             std::to_string(nextTempNumber++) + std::string(extension);
    // Any name the folder takes can be replaced: the stem is cut, at a
    // character, so that the temporary name fits beside it.
    const std::size_t limit = NameLimit(here);
    std::size_t keep = std::min(stem.size(), limit > tail.size() ? limit - tail.size() : 0);
    if (keep < stem.size())
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    return here / (std::string(stem.substr(0, keep)) + tail);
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
