/*
 * Creates a file under a name nobody else holds and deletes it again unless it was renamed over
 * its target. A non-empty path_ means that this object still has a file to remove, so moving from
 * it and a successful RenameOver both clear path_.
 */
#include "bufferfiles/TempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "foundation/StagedFiles.h"

namespace {

constexpr int CreateAttempts = 100;

}  // namespace

std::optional<TempFile> TempFile::Create(const std::filesystem::path& folder, std::string_view stem,
                                         std::string_view extension, const std::filesystem::path& likeFile) {
    // What a killed run of ours left in this folder goes first.
    RemoveStaleTempFiles(folder);
    for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
        std::filesystem::path path = TempNameBeside(folder, stem, extension);
        // O_EXCL makes the call fail when the name is taken, which leads to another name; any
        // other error ends the search.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        // fchmod sets the mode exactly, whereas the mode given to open is cut by the umask.
        struct stat like {};
        if (!likeFile.empty() && ::stat(likeFile.c_str(), &like) == 0) {
            (void)::fchmod(fd, like.st_mode & 07777);
        }
        ::close(fd);
        return TempFile(std::move(path));
    }
    return std::nullopt;
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

TempFile::~TempFile() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
}

bool TempFile::RenameOver(const std::filesystem::path& target) {
    std::error_code error;
    std::filesystem::rename(path_, target, error);
    if (error) {
        errno = error.value();  // the caller tells the operator why
        return false;
    }
    path_.clear();
    return true;
}
