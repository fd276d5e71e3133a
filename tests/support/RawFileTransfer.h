#pragma once
// The buffer-file dialogs and transfers of a memory group as raw bytes: a
// load fills the buffer with fileBytes, a save keeps the buffer's size, and a
// project carries each image as the transfer record's size of bytes. It
// records which transfer record each load and save was given.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/TBuffer.h"
#include "runtime/MemGroup.h"
#include "runtime/ProgramableDevGroup.h"

namespace testsupport {

class RawFileTransfer final : public shell::MemoryFileTransfer {
public:
    bool LoadWithDialog(TBuffer& buffer, TransferRecordBytes& transfer, bool, int, std::string& fileName) override {
        loadedRecords.push_back(&transfer);
        buffer.Write(fileBytes.data(), 0, fileBytes.size());
        fileName = "loaded.bin";
        return true;
    }
    bool LoadRecent(TBuffer& buffer, TransferRecordBytes& transfer, int, bool, bool, int,
                    std::string& fileName) override {
        return LoadWithDialog(buffer, transfer, true, 8, fileName);
    }
    bool SaveWithDialog(TBuffer& buffer, TransferRecordBytes& transfer, bool, int, std::string& fileName) override {
        savedRecords.push_back(&transfer);
        savedSizes.push_back(buffer.Size());
        fileName = "saved.bin";
        return true;
    }
    bool ReadBinary(std::istream& stream, TBuffer& buffer, TransferRecordBytes& transfer) override {
        std::vector<std::uint8_t> bytes(transfer.TransferSize());
        if (!stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
            return false;
        buffer.Write(bytes.data(), 0, bytes.size());
        return true;
    }
    bool WriteBinary(std::ostream& stream, TBuffer& buffer, TransferRecordBytes& transfer) override {
        std::vector<std::uint8_t> bytes(transfer.TransferSize());
        buffer.Read(bytes.data(), 0, bytes.size());
        stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ++writes;
        return static_cast<bool>(stream);
    }

    std::vector<std::uint8_t> fileBytes;
    std::vector<TransferRecordBytes*> loadedRecords;
    std::vector<TransferRecordBytes*> savedRecords;
    std::vector<std::size_t> savedSizes;
    int writes = 0;  // project images written
};

}  // namespace testsupport
