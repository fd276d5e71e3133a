#pragma once
// The include rules of the source folders, as each folder's README.md states
// them, and a check of source texts against them.
//
// A file may include its own folder, the folders (or single headers) its rule
// names, and Qt only where the rule allows it. A file in a folder without a
// rule is refused, so a new folder has to say what it may include.

#include <string>
#include <string_view>
#include <vector>

namespace layering {

struct FolderRule {
    // Relative to the source root, e.g. "bufferfiles/ui".
    std::string folder;
    // Folders ("runtime") or single headers ("plugins/KsPlugInProtocol.h").
    std::vector<std::string> mayInclude;
    bool qt = false;
    // The rule also holds for every folder below this one that has no rule of its own.
    bool subfolders = false;
};

struct SourceFile {
    // Relative to the source root, e.g. "groups/MemGroup.cpp".
    std::string path;
    std::string text;
};

struct Violation {
    std::string path;
    int line = 0;  // 0 for a file its folder's rules do not cover
    std::string included;
    std::string reason;
};

// The rules of this tree.
const std::vector<FolderRule>& TreeRules();

// Every include of the files that the rules do not allow, in file and line order.
std::vector<Violation> CheckIncludes(const std::vector<SourceFile>& files, const std::vector<FolderRule>& rules);

// Every C++ source and header below root, skipping the build folders and hidden folders.
std::vector<SourceFile> ReadTree(const std::string& root);

std::string Describe(const Violation& violation);

}  // namespace layering
