#pragma once
// What a buffer-file transfer of a programmable-logic device needs from the
// POF reader and writer. The logic-device group supplies it with its record
// array, its reference core code and its kernel option area; the transfer
// only opens the files and reports the outcome.

#include <istream>
#include <ostream>

class TBuffer;

class PofHooks {
public:
    virtual ~PofHooks() = default;
    // Reads a POF file from the stream's position, checks it against the
    // device and copies its data into the buffer, logging as the POF load
    // does. False (with its own message) when the file is not usable.
    virtual bool ReadPof(std::istream& in, TBuffer& buffer, const char* fileName) = 0;
    // Writes the device's packets with the buffer's data.
    virtual bool WritePof(std::ostream& out, const TBuffer& buffer) = 0;
};
