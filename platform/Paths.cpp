/*
 * Asks the environment, /proc and uname() about the host afresh on each call, and turns a failed
 * lookup into a fallback or an empty result.
 */
#include "platform/Paths.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <system_error>

namespace platform {
namespace {

std::optional<std::filesystem::path> EnvironmentFolder(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

// Creates the folder when missing; true when it is a folder afterwards.
bool EnsureFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The result of create_directories is not used because it is also false for a folder that
    // already exists; this check decides.
    return std::filesystem::is_directory(folder, ec);
}

}  // namespace

std::optional<std::filesystem::path> DocumentsFolder() {
    std::optional<std::filesystem::path> candidates[2] = {EnvironmentFolder("XDG_DOCUMENTS_DIR"),
                                                          EnvironmentFolder("HOME")};
    if (candidates[1]) {
        *candidates[1] /= "Documents";
    }
    // XDG_DOCUMENTS_DIR is tried first. A relative path or a folder that cannot be made falls
    // through to HOME, where HOME=/home/u gives /home/u/Documents.
    for (const auto& candidate : candidates) {
        if (candidate && candidate->is_absolute() && EnsureFolder(*candidate)) {
            return candidate->lexically_normal();
        }
    }
    return std::nullopt;
}

std::filesystem::path ExecutableFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        return std::filesystem::current_path(ec);
    }
    return exe.parent_path();
}

std::string SystemDescription() {
    utsname names{};
    if (uname(&names) != 0) {
        return "Linux";
    }
    std::string text = names.sysname;
    for (const char* part : {names.release, names.version, names.machine}) {
        // An empty field is skipped so that no double space appears.
        if (*part != '\0') {
            text += ' ';
            text += part;
        }
    }
    return text;
}

}  // namespace platform
