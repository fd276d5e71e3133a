#include "foundation/Utilities.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <fstream>
#include <system_error>

#include "foundation/StagedFiles.h"
#include "platform/Paths.h"

std::filesystem::path ProgramFolder;

void InitProgramFolder() {
    ProgramFolder = platform::ExecutableFolder();
}

std::filesystem::path MakeProgramPath(const std::filesystem::path& name) {
    return ProgramFolder / name.relative_path();
}

bool FileExists(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    return in.is_open();
}

std::int64_t StreamSize(std::istream& in) {
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    return in ? static_cast<std::int64_t>(end) : -1;
}

std::int64_t FileSizeOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        return -1;
    }
    return StreamSize(in);
}

namespace {

// A name beside the target that no other copy uses at the same time, so the
// rename at the end replaces the target in one step.
std::filesystem::path CopyTempPath(const std::filesystem::path& target) {
    return TempNameBeside(target.parent_path(), target.filename().string(), ".tmp");
}

// A file written beside its target and renamed over the target only once
// it is complete; a file that is not completed is removed again.
class ReplacingFile {
public:
    ReplacingFile(std::filesystem::path temp, std::filesystem::path target)
        : temp_(std::move(temp)), target_(std::move(target)), out_(temp_, std::ios::binary | std::ios::trunc) {}
    ~ReplacingFile() {
        if (opened_ && !done_) {
            out_.close();
            std::error_code ec;
            std::filesystem::remove(temp_, ec);
        }
    }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool IsOpen() const { return opened_; }
    std::ofstream& Out() { return out_; }

    // Closes the file and renames it over the target; false when a write
    // failed or the rename did.
    bool Complete() {
        out_.close();
        if (out_.fail()) {
            return false;
        }
        std::error_code ec;
        std::filesystem::rename(temp_, target_, ec);
        if (ec) {
            return false;
        }
        done_ = true;
        return true;
    }

private:
    std::filesystem::path temp_;
    std::filesystem::path target_;
    std::ofstream out_;
    bool opened_ = out_.is_open();
    bool done_ = false;
};

}  // namespace

bool CopyDataFile(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::ifstream in(source, std::ios::binary);
    if (!in.is_open()) {
        return false;
    }
    std::int64_t left = StreamSize(in);
    if (left < 0) {
        return false;
    }
    in.seekg(0, std::ios::beg);
    if (!in) {
        return false;
    }

    ReplacingFile out(CopyTempPath(target), target);
    if (!out.IsOpen()) {
        return false;
    }

    std::array<char, 1024> chunk;
    while (left > 0) {
        const std::streamsize piece = static_cast<std::streamsize>(std::min<std::int64_t>(left, chunk.size()));
        // A short read means the source shrank or failed: the copy would not
        // be the file, so it is not made.
        if (!in.read(chunk.data(), piece) || in.gcount() != piece) {
            return false;
        }
        if (!out.Out().write(chunk.data(), piece)) {
            return false;
        }
        left -= piece;
    }
    return out.Complete();
}

bool ReplaceFileContents(const std::filesystem::path& target, const void* bytes, std::size_t size,
                         FileWriteError* error) {
    StagedFiles file;
    const bool ok = file.Stage(target, bytes, size) && file.Commit();
    if (!ok && error != nullptr) *error = file.Error();
    return ok;
}

void StripNonPrintable(std::string& text) {
    std::erase_if(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte >= 0x80;
    });
}

int ReadTextLine(std::string& line, std::size_t n, std::istream& in) {
    line.clear();
    int last = -1;
    while (line.size() < n + 1) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof()) {
            last = -1;
            break;
        }
        last = c;
        line.push_back(static_cast<char>(c));
        if ((c == '\r' || c == '\n') && line.size() >= 2) {
            break;
        }
    }
    StripNonPrintable(line);
    return last;
}

int CountSetBits(std::uint32_t value) {
    return std::popcount(value);
}

std::string BytesToHexText(const std::uint8_t* bytes, std::size_t n) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(2 * n, '0');
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t at = 2 * (n - 1 - k);
        text[at] = digits[bytes[k] >> 4];
        text[at + 1] = digits[bytes[k] & 0x0F];
    }
    return text;
}
