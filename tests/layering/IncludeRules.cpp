/*
 * Checks source texts against per-folder include rules. TreeRules supplies the table and ReadTree
 * the files; CheckIncludes finds the rule for each file's folder, scans the text line by line for
 * directives and turns every refused one into a Violation, which Describe makes printable. The
 * check itself works on paths and texts and never opens a file, so made-up sources can be checked
 * as well as the real tree. Paths must be relative to the source root and use forward slashes,
 * because folders are compared as plain strings.
 */
#include "tests/layering/IncludeRules.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace layering {

namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

// Keeps order and duplicates; a repeated name does no harm, since Allowed only asks whether some
// entry matches.
Names Join(std::initializer_list<Names> parts) {
    Names all;
    for (const Names& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Stands for every folder of the tree.
constexpr std::string_view AnyFolder = "*";

// One directive: its line counted from 1, and the name without its quotes or angle brackets. The
// bracket kind is kept because CheckIncludes skips angle includes that lie outside the project's
// folders.
struct Include {
    int line = 0;
    std::string name;
    bool angle = false;
};

// Strips leading blanks and tabs only. The result is a view into the caller's text, so that text
// has to outlive it.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// The #include lines of a text. A directive may carry blanks after the '#'.
std::vector<Include> Includes(const std::string& text) {
    std::vector<Include> found;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Counted before any of the skips below, so the number stays the line's position in the
        // file.
        ++number;
        std::string_view rest = Trimmed(line);
        if (rest.empty() || rest.front() != '#') continue;
        rest = Trimmed(rest.substr(1));
        if (!rest.starts_with("include")) continue;
        rest = Trimmed(rest.substr(7));
        // Also drops "#include_next", which passes the prefix test above but leaves "_next" here,
        // and includes named through a macro.
        if (rest.empty() || (rest.front() != '"' && rest.front() != '<')) continue;
        const char close = rest.front() == '"' ? '"' : '>';
        // The search starts behind the opening character, or a quote would find itself. For
        // "a/b.h" in quotes the end is at 6, and the 5 characters from 1 are the name.
        const auto end = rest.find(close, 1);
        if (end == std::string_view::npos) continue;
        found.push_back({number, std::string(rest.substr(1, end - 1)), close == '>'});
    }
    return found;
}

// Everything before the last slash: "lpt/ui/X.h" gives "lpt/ui", and a bare "X.h" gives an empty
// string.
std::string FolderOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string{} : std::string(path.substr(0, slash));
}

// Everything before the first slash: "lpt/ui/X.h" gives "lpt". A name without a slash gives an
// empty string, even when it is itself a folder.
std::string TopFolder(std::string_view path) {
    const auto slash = path.find('/');
    return slash == std::string_view::npos ? std::string{} : std::string(path.substr(0, slash));
}

// Goes by the name alone, whatever the brackets. "QDialog" passes by its capital second letter,
// "QtCore/QString" and "QtGlobal" by the "Qt" prefix; a name such as "Quick.h" passes neither
// test.
bool IsQt(const Include& include) {
    const std::string& name = include.name;
    if (name.size() < 2 || name[0] != 'Q') return false;
    return (name[1] >= 'A' && name[1] <= 'Z') || name.starts_with("Qt");
}

// A folder's own rule, else the nearest rule above it that holds for subfolders.
const FolderRule* RuleFor(const std::string& folder, const std::vector<FolderRule>& rules) {
    // An exact match wins whether or not the rule covers subfolders, and wherever it stands in the
    // table.
    for (const FolderRule& rule : rules) {
        if (rule.folder == folder) return &rule;
    }
    const FolderRule* nearest = nullptr;
    for (const FolderRule& rule : rules) {
        // The added slash keeps "app" from matching a folder such as "apple"; the longest matching
        // folder is the nearest. "tools/samplegen" falls back to "tools" this way, while
        // "runtime/detail" gets null because the "runtime" rule does not cover subfolders.
        if (rule.subfolders && folder.starts_with(rule.folder + "/") &&
            (nearest == nullptr || rule.folder.size() > nearest->folder.size())) {
            nearest = &rule;
        }
    }
    return nearest;
}

bool Allowed(const FolderRule& rule, const std::string& folder, const std::string& header) {
    const std::string target = FolderOf(header);
    // A header without a folder, such as "vector" or "Local.h", names no layer and passes.
    if (target.empty() || target == folder) return true;
    // A rule that holds for a folder's subfolders lets them include each other.
    if (rule.subfolders && (target == rule.folder || target.starts_with(rule.folder + "/"))) return true;
    // Entries match exactly, so naming "foundation" does not open "foundation/ui". Comparing the
    // full header path too lets a rule admit one file of a folder that stays closed otherwise.
    return std::any_of(rule.mayInclude.begin(), rule.mayInclude.end(),
                       [&](const std::string& allowed) {
                           return allowed == AnyFolder || allowed == target || allowed == header;
                       });
}

}  // namespace

// Built on the first call and kept for the program's life, so callers may hold the reference.
const std::vector<FolderRule>& TreeRules() {
    static const std::vector<FolderRule> rules = [] {
        // Each list adds folders on top of the one before, so an addition here reaches every rule
        // built from it: belowRuntime is link, tables, foundation and platform, and belowGroups
        // adds runtime.
        const Names belowLink = {"tables", "foundation", "platform"};
        const Names belowRuntime = Join({{"link"}, belowLink});
        const Names belowGroups = Join({{"runtime"}, belowRuntime});
        const Names core = Join({{"groups", "bufferfiles", "lpt"}, belowGroups});
        const Names uiFolders = {"foundation/ui", "bufferfiles/ui", "lpt/ui"};
        const Names shell = Join({{"app/core"}, core, uiFolders});
        // The two trailing flags are qt, then subfolders. A single true therefore allows Qt but
        // leaves folders below uncovered; "tools" has to spell out false, true.
        return std::vector<FolderRule>{
            {"platform", {}},
            {"foundation", {"platform"}},
            {"foundation/ui", {"foundation", "platform"}, true},
            {"tables", {"foundation", "platform"}},
            {"link", belowLink},
            {"runtime", belowRuntime},
            {"groups", belowGroups},
            {"bufferfiles", belowGroups},
            {"bufferfiles/ui", Join({{"bufferfiles", "foundation/ui"}, belowGroups}), true},
            {"app/core", core},
            {"app", shell, true},
            // The programs choose the programmer at start-up: the one place the shell reaches sim/.
            {"app/programs", Join({{"app", "sim"}, shell}), true},
            // The parallel-port link sits beside the USB one: no group or runtime code.
            {"lpt", Join({{"plugins/KsPlugInProtocol.h"}, belowRuntime})},
            {"lpt/ui", Join({{"lpt", "foundation/ui"}, belowRuntime}), true},
            {"plugins", {"platform"}},
            {"sim", core},
            {"tools", Join({{"sim"}, core}), false, true},
            {"bench", Join({{"app", "sim", "tools"}, shell}), true, true},
            {"tests", {std::string(AnyFolder)}, true, true},
        };
    }();
    return rules;
}

std::vector<Violation> CheckIncludes(const std::vector<SourceFile>& files, const std::vector<FolderRule>& rules) {
    std::set<std::string> projectFolders;
    // The slash is added because TopFolder returns an empty string for a name without one;
    // "lpt/ui" and "lpt" both yield "lpt".
    for (const FolderRule& rule : rules) projectFolders.insert(TopFolder(rule.folder + "/"));

    std::vector<Violation> violations;
    for (const SourceFile& file : files) {
        const std::string folder = FolderOf(file.path);
        const FolderRule* rule = RuleFor(folder, rules);
        if (rule == nullptr) {
            violations.push_back({file.path, 0, "", "its folder '" + folder + "' has no include rule"});
            continue;
        }
        for (const Include& include : Includes(file.text)) {
            // Qt comes before the angle filter: <QString> names no project folder and would be
            // skipped there, leaving the ban unchecked.
            if (IsQt(include)) {
                if (!rule->qt) violations.push_back({file.path, include.line, include.name, "Qt in a folder without Qt"});
                continue;
            }
            // <folder/...> reaches the tree as well as "folder/..." does.
            if (include.angle && !projectFolders.contains(TopFolder(include.name))) continue;
            // Library headers such as <sys/types.h> are gone by now. A quoted path gets here even
            // when its top folder is unknown, and is refused unless the rule lets it through.
            if (!Allowed(*rule, folder, include.name)) {
                violations.push_back({file.path, include.line, include.name,
                                      "'" + rule->folder + "' may not include '" + FolderOf(include.name) + "'"});
            }
        }
    }
    return violations;
}

std::vector<SourceFile> ReadTree(const std::string& root) {
    static const std::set<std::string> extensions = {".h", ".hpp", ".cpp", ".cc", ".cxx", ".inl"};
    std::vector<SourceFile> files;
    const fs::path base(root);
    for (auto entry = fs::recursive_directory_iterator(base); entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path relative = entry->path().lexically_relative(base);
        const std::string name = entry->path().filename().string();
        if (entry->is_directory()) {
            // Build folders are skipped only directly below the root, hidden ones at every depth.
            // The call must come before the iterator advances, which is when it would descend.
            const bool buildFolder = entry.depth() == 0 && name.starts_with("build");
            if (name.starts_with(".") || buildFolder) entry.disable_recursion_pending();
            continue;
        }
        if (!entry->is_regular_file() || !extensions.contains(entry->path().extension().string())) continue;
        std::ifstream in(entry->path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // The generic form has forward slashes on every platform, which the folder functions and
        // the rules rely on.
        files.push_back({relative.generic_string(), text.str()});
    }
    // Directory order is unspecified; sorting gives reports the same order on each machine.
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

std::string Describe(const Violation& violation) {
    std::string text = violation.path;
    if (violation.line > 0) text += ":" + std::to_string(violation.line) + ": #include " + violation.included;
    return text + ": " + violation.reason;
}

}  // namespace layering
