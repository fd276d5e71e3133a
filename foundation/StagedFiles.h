#pragma once
// Files written so that a failure or a kill never leaves a target half
// written: each new content goes to a temporary file beside its target,
// named "<target name>-<run>-<pid>-<n>.tmp", and the targets are replaced
// by renames only once every content was written whole. The run tells this
// run of the process from a later one the system gives the same id. A
// program killed half way leaves such temporary files behind;
// RemoveStaleTempFiles clears those of runs that are gone.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Why a file could not be written.
struct FileWriteError {
    std::filesystem::path path;
    // The file was created; writing, closing or renaming it failed (a full
    // disk, a quota), as opposed to a file that could not be created at all.
    bool created = false;
    std::string reason;  // the system's text

    bool Failed() const { return !reason.empty(); }
};

// Writes the bytes whole to the descriptor, going on after interrupted or
// partial writes; false when the system refuses one.
bool WriteAll(int fd, const void* bytes, std::size_t size);

// A name "<stem>-<run>-<pid>-<n><extension>" in the folder that this run
// has not used before. A stem too long for the folder's names is cut, so
// that a target of any name the folder takes has its temporary name.
std::filesystem::path TempNameBeside(const std::filesystem::path& folder, std::string_view stem,
                                     std::string_view extension);

// Removes from the folder the temporary files of this naming whose run is
// gone and that belong to this user; names without a run (of earlier
// versions) go by their process id. Files of running processes, of other
// users and of any other naming are left alone. A sealed set of such a run
// that its end cut off between its renames is completed first (see
// StagedFiles::Seal), except over targets written after the set was sealed.
// Returns how many files were removed.
int RemoveStaleTempFiles(const std::filesystem::path& folder);

// A set of files replaced together: Stage writes each content beside its
// target, Commit renames them all over their targets. A set that is not
// committed removes its temporary files, and the targets stay as they were.
class StagedFiles {
public:
    StagedFiles() = default;
    ~StagedFiles();
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    // Writes the content beside the target (cleaning the folder's stale
    // temporary files first). False, with Error() telling why, when it could
    // not be written whole; the set then commits nothing.
    bool Stage(const std::filesystem::path& target, const void* bytes, std::size_t size);
    // Makes the staged files, whose targets share one folder, one set even
    // when the program is killed between their renames: a record naming
    // them, "<stem>-<run>-<pid>-<n>.set", stands in that folder from before
    // the first rename until after the last. Cleaning the folder after such
    // a kill completes the renames, so the targets are all of the old set or
    // all of the new one; a target a later save wrote since keeps that
    // save's content. False, with Error() telling why, when the record
    // could not be written; the set then commits nothing.
    bool Seal(std::string_view stem);
    // Renames the next `count` staged files (all of them by default) over
    // their targets, in the order they were staged; false when anything
    // failed. A sealed set that failed or was left part way through stays
    // for the folder's next cleaning to complete.
    bool Commit(std::size_t count = static_cast<std::size_t>(-1));
    const FileWriteError& Error() const { return error_; }

private:
    struct Staged {
        std::filesystem::path temp;
        std::filesystem::path target;
    };
    // Writes the bytes to a new temporary file beside the target; its path,
    // or an empty path with error_ set.
    std::filesystem::path WriteBeside(const std::filesystem::path& target, const void* bytes, std::size_t size);

    std::vector<Staged> staged_;
    std::filesystem::path record_;  // of a sealed set
    bool renamed_ = false;          // a file of the set replaced its target
    FileWriteError error_;
};
