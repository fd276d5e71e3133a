#pragma once
// The file behind the message log: the production record. Each line goes
// to the file system as it is appended, so a program that is killed or
// crashes a moment later still leaves every line it showed on record. The
// file stays open between lines; a file (or data folder) removed while the
// program runs is made again at the next line, as start-up makes the
// folder.

#include <sys/types.h>

#include <string>
#include <string_view>

class MessageLogFile {
public:
    MessageLogFile() = default;
    ~MessageLogFile();
    MessageLogFile(const MessageLogFile&) = delete;
    MessageLogFile& operator=(const MessageLogFile&) = delete;

    // Starts the file at path, empty, its folder made when missing. False
    // (with Reason) when it cannot be made; the next Append tries again.
    bool Start(const std::string& path);
    // Appends text and a line end. False (with Reason) when the line could
    // not be written whole.
    bool Append(std::string_view text);
    // The system's error number of the last failure.
    int Reason() const { return reason_; }
    const std::string& Path() const { return path_; }

private:
    bool Open(int flags);
    // True while the open file is still the one the path names.
    bool StillInPlace() const;
    void Close();

    std::string path_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int reason_ = 0;
};
