#pragma once
// A fixture for transfers: the fake shell, a scratch data folder, a main
// buffer of 0x40000 erased bytes and a transfer record over it, plus scripted
// transfer dialogs. Files are written and read back as plain bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bufferfiles/FileTransferRecord.h"
#include "bufferfiles/TransferDialogs.h"
#include "foundation/TBuffer.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/ScratchEnvironment.h"

namespace bufferfilestest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The bytes 0, 1, 2 ... (n of them, modulo 256).
inline Bytes CountingBytesFrom(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// Scripted file chooser and dialogs 107 and 111.
class FakeTransferDialogs final : public shell::TransferDialogs {
public:
    std::optional<std::string> chosen;  // nothing: the operator cancels
    bool loadOk = true;
    bool saveOk = true;
    // Applied to the record in the dialogs, as the operator's edits.
    std::function<void(FileTransferRecord&)> edit;
    int chooserCalls = 0;
    std::string lastTitle;
    std::string lastFolder;
    std::vector<std::uint16_t> offeredFormats;  // format shown by dialog 107
    int saveDialogs = 0;

    std::optional<std::string> ChooseFile(bool, const char* title, const FileDialogRecord&,
                                          const std::string& initialFolder) override {
        ++chooserCalls;
        lastTitle = title;
        lastFolder = initialFolder;
        return chosen;
    }
    bool EditLoadSettings(FileTransferRecord& record, std::uint32_t) override {
        offeredFormats.push_back(record.Format);
        if (edit) edit(record);
        return loadOk;
    }
    bool EditSaveSettings(FileTransferRecord& record) override {
        ++saveDialogs;
        if (edit) edit(record);
        return saveOk;
    }
};

class TransferFixture : public testsupport::CoreFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path WriteFile(const std::string& name, const Bytes& bytes) const;
    Bytes ReadFile(const std::filesystem::path& path) const;
    Bytes BufferBytes(std::size_t address, std::size_t count) const;
    void SetBufferBytes(std::size_t address, const Bytes& bytes);
    // Names in the data folder, for checking that no temporary file stayed.
    std::vector<std::string> FolderNames() const;

    // Loads the bytes as a file of the format with the record's settings,
    // without dialogs (the remembered-file load).
    bool LoadAs(std::uint16_t format, const Bytes& file);
    // Saves through the remembered-file save in the format and returns the
    // file's bytes (empty when no file was written).
    Bytes SaveAs(std::uint16_t format, bool* result = nullptr);

    testsupport::ScratchFolder scratch;  // removed with the fixture, whatever the case did
    std::filesystem::path folder;        // the data folder: the scratch folder
    std::unique_ptr<TBuffer> buffer;
    FileTransferRecord record;
    FakeTransferDialogs dialogs;
    bool blankIsFF = true;
    unsigned dataWidth = 8;
};

}  // namespace bufferfilestest
