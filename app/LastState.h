#pragma once
// What the system remembers between runs, without the registry: the last
// data and project folders ("FileDir.dat"), the current device's whole
// state as a project (the last-state project) and the recent data-file and
// project lists ("RecentFile.dat"), all in the data folder. They are loaded
// once at start-up and written when the main window closes, and then only
// when a device group exists.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/ProjectFile.h"
#include "runtime/DeviceSelectionRecord.h"
#include "runtime/GroupFactory.h"

inline constexpr std::size_t RecentEntryCount = 4;
inline constexpr std::size_t RecentEntryLimit = 255;

// Four remembered paths, newest first, and the scratch slot a new name is
// put into before it is added.
class RecentList {
public:
    const std::string& Entry(std::size_t i) const { return entries_[i]; }
    std::string& Scratch() { return scratch_; }
    // Additions so far, at most five; the menus grow an item per addition.
    int Count() const { return count_; }

    // Moves an entry equal to the name (ignoring case) to the front.
    bool Promote(const std::string& name);
    // Adds the scratch name in front (or promotes it when it is already
    // listed); the oldest entry drops out. Names longer than an entry are
    // cut to it.
    void AddScratch();
    void Add(const std::string& name);

private:
    std::array<std::string, RecentEntryCount> entries_;
    std::string scratch_;
    int count_ = 0;
};

// "<ProgrammerSerial>.dat" once a programmer was identified, else
// "laststat.dat"; in the data folder.
std::filesystem::path LastStateProjectPath();
std::filesystem::path FolderFilePath();
std::filesystem::path RecentFilePath();

// The two folders of SystemSettings; a missing or short file leaves them
// empty.
void ReadFolderFile();
bool WriteFolderFile();

// Adds the entries of "RecentFile.dat" to the lists, oldest first; a file
// with another header is ignored. False when nothing was read.
bool ReadRecentFile(RecentList& dataFiles, RecentList& projects);
bool WriteRecentFile(const RecentList& dataFiles, const RecentList& projects);

// The shell's part of start-up and exit, reached through the calls it
// hands in so that the file logic stays free of the frame.
struct LastStateShell {
    DeviceSelectionRecord& Selection;
    GroupPtr& Group;
    RecentList& DataFiles;
    RecentList& Projects;
    std::string CommandLine;
    // After a project was loaded: the menus, and for a command-line project
    // the device view's file text, the box and the log lines.
    std::function<void(const std::filesystem::path& path, const ProjectDescription& description, bool announce)>
        ProjectLoaded;
    // After a successful load: repeat the programmer's connection lines.
    std::function<void()> RepeatConnection;
    // At exit, after the last-state project: the edition's own files.
    std::function<void()> SaveEditionState;
    // At exit: the production counters go to the message log.
    bool StatisticsAtExit = true;
};

// Returns whether a project was loaded.
bool LoadLastState(LastStateShell& shell);
// Writes the last-state project, "FileDir.dat" and "RecentFile.dat" and
// deletes the group; nothing when no group exists.
void SaveLastState(LastStateShell& shell);
