#pragma once
// The windows a buffer-file transfer opens, as the transfer sees them: the
// file chooser with a title, the load dialog (107, "Load A File To Buffer")
// and the save dialog (111, "Save Buffer To A File"). The Qt shell implements
// them and registers them; tests register scripted fakes. Without a
// registration every dialog counts as cancelled.

#include <cstdint>
#include <optional>
#include <string>

struct FileTransferRecord;

// What the file chooser is opened with.
struct FileDialogRecord {
    const char* defaultExtension;  // null: none
    const char* initialName;       // always empty
    std::uint32_t flags;           // 0x1804 load (file and path must exist, hide read-only), 0x804 save
    const char* filter;            // null: none
};

inline constexpr const char* DataFileFilter =
    "All Files (*.*)|*.*|HEX Files (*.hex)|*.hex|Motorola S (*.s)|*.s|Binary (*.bin)|*.bin|ROM (*.rom)|*.rom|"
    "Object (*.obj)|*.obj|";
inline constexpr const char* PofFileFilter = "POF Files (*.pof)|*.pof|";

namespace shell {

class TransferDialogs {
public:
    virtual ~TransferDialogs() = default;
    // The common file dialog, opened in `initialFolder`. The chosen full
    // path, or nothing when the operator cancelled.
    virtual std::optional<std::string> ChooseFile(bool open, const char* title, const FileDialogRecord& record,
                                                  const std::string& initialFolder) = 0;
    // Dialog 107 over the record (the caller passes a copy): true on OK with
    // the operator's values in it, false on Cancel. bufferSize is the size of
    // the buffer being loaded: the buffer range the operator gives must lie
    // in it, or a mistyped address would grow the buffer far past the device.
    virtual bool EditLoadSettings(FileTransferRecord& record, std::uint32_t bufferSize) = 0;
    // Dialog 111, likewise.
    virtual bool EditSaveSettings(FileTransferRecord& record) = 0;
};

// Registration; nullptr removes it. Not owned.
void SetTransferDialogs(TransferDialogs* dialogs);
TransferDialogs* CurrentTransferDialogs();

}  // namespace shell
