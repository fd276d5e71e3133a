#pragma once
// Files that exist only while a transfer runs. Each gets a name of its own
// (two running copies of the program never share one) and is removed when
// the object goes, unless it was renamed over its target.

#include <filesystem>
#include <optional>
#include <string_view>

class TempFile {
public:
    // Creates a new, empty file "<folder>/<stem>-<run>-<pid>-<n><extension>"
    // exclusively (the stem cut when the name would not fit the folder); an
    // empty folder means the working folder. When `likeFile`
    // names an existing file the new one gets its permissions. Nothing when
    // no file could be created.
    static std::optional<TempFile> Create(const std::filesystem::path& folder, std::string_view stem,
                                          std::string_view extension, const std::filesystem::path& likeFile = {});

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    ~TempFile();

    const std::filesystem::path& Path() const { return path_; }

    // Renames the file over the target in one step, so the target is either
    // the old file or the complete new one. False when the rename failed; the
    // temporary file is then still removed by the destructor.
    bool RenameOver(const std::filesystem::path& target);

private:
    explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};
