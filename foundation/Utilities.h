#pragma once
// Small services several subsystems share: the program folder and the paths
// built on it, file tests and copying, the line reader of text data files,
// bit counting and hexadecimal text.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>

#include "foundation/StagedFiles.h"

// The folder the catalogue, the family data files and the help file are read
// from: the folder of the running program. Set by InitProgramFolder at start.
extern std::filesystem::path ProgramFolder;

void InitProgramFolder();

// ProgramFolder followed by the name. The name is always taken as relative to
// the program folder, also when it starts with a separator.
std::filesystem::path MakeProgramPath(const std::filesystem::path& name);

// True when the path names a regular file that can be opened for reading.
bool FileExists(const std::filesystem::path& path);

// Moves the stream to its end and returns that position (the stream stays at
// the end); -1 when the stream cannot tell.
std::int64_t StreamSize(std::istream& in);

// The size of the file; -1 when it cannot be opened.
std::int64_t FileSizeOf(const std::filesystem::path& path);

// Copies the source file over the target in chunks of 1024 bytes. The copy is
// written beside the target and renamed over it only when every byte was read
// and written, so a failed copy leaves the old target whole. False on any
// failure.
bool CopyDataFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Writes the bytes to a temporary file beside the target and renames that
// file over the target, so a failed save leaves the old target whole and no
// temporary file behind. False on any failure, with the reason in error.
bool ReplaceFileContents(const std::filesystem::path& target, const void* bytes, std::size_t size,
                         FileWriteError* error = nullptr);

// Removes every byte at or below 0x20 and every byte at or above 0x80.
void StripNonPrintable(std::string& text);

// Reads one line of at most n + 1 bytes: stops after a carriage return or
// line feed once at least two bytes were read (a line end as the very first
// byte does not end the line), or at the end of the stream; the line is then
// stripped of non-printable bytes. Returns the last byte read, or -1 when the
// stream ended first.
int ReadTextLine(std::string& line, std::size_t n, std::istream& in);

// The number of set bits of a 32-bit value.
int CountSetBits(std::uint32_t value);

// 2n upper-case hexadecimal digits, the last byte first: the first byte's two
// digits end the text.
std::string BytesToHexText(const std::uint8_t* bytes, std::size_t n);
