#pragma once
// Where the system finds the user's documents, its own program folder and the
// name of the operating system it runs on.

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The user's documents folder: XDG_DOCUMENTS_DIR when set, else
// $HOME/Documents. Created when missing. Empty when neither variable gives a
// usable folder or it cannot be created.
std::optional<std::filesystem::path> DocumentsFolder();

// The folder of the running executable (from /proc/self/exe); the working
// folder when that link cannot be read.
std::filesystem::path ExecutableFolder();

// One line naming the operating system, its release, version and machine,
// built from uname(); "Linux" when uname fails.
std::string SystemDescription();

}  // namespace platform
