#pragma once
// The operation group of memory devices that need extra programming passes
// after the normal Program: each pass hands one row of a second buffer, the
// Extra Buffer, to the device code and runs it over a fixed address range.
// The passes run at the end of Program when the Program option "Extra Loop"
// (bit 0x40) is set, under a second module configuration image that the
// group loads for them and replaces by the normal one afterwards.
//
// Every other memory operation is the memory group's. Buffer files and
// projects carry the Extra Buffer next to the main buffer.

#include <cstdint>
#include <iosfwd>
#include <memory>

#include "runtime/BufferFileHooks.h"
#include "runtime/MemGroup.h"

// The Program option bit "Extra Loop", which the group adds to the memory options.
namespace memoption {
inline constexpr std::uint32_t ProgramExtraLoop = 0x40;
}  // namespace memoption

class TExtraLoopGroup : public TMemGroup {
public:
    // A row the device code receives through the 32-byte _BUF_ExtraLoop variable.
    static constexpr int MaxRowBytes = 32;
    // The largest Extra Buffer a device record may ask for.
    static constexpr std::int64_t MaxExtraBufferBytes = 0x100000;

    TExtraLoopGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);

    void Release() override;
    int Program() override;
    // Load and Save ask the buffer chooser whether they work on the main
    // buffer or on the Extra Buffer; the project image holds the Extra Buffer after the
    // main one.
    int LoadFile(int fromRecentList, int recentIndex) override;
    void SaveFile() override;
    bool LoadBufferFromStream(std::istream& stream) override;
    void SaveBufferToStream(std::ostream& stream) override;
    void EditExtraBuffer() override;

    // --- the operations this group adds, in their fixed order ---
    // Loads the module image of the passes and starts the operation on the
    // modules again (mode: the operation code written for the passes).
    virtual int PrepareModules(OperationCode mode, int imageFlag);
    // Loads the normal module configuration image back.
    virtual int LoadFpgaImage();
    virtual int RunExtraLoops();
    virtual int ExtraLoopPass();
    // 1 when the Extra Buffer is legal, else 0 after an information box.
    virtual int CheckExtraBuffer();

    // --- fields ---
    std::unique_ptr<TransferRecordBytes> ExtraTransfer;
    std::unique_ptr<TBuffer> ExtraBuffer;
    BufferSelection ExtraSelection;
    std::int32_t ExtraChecked = 0;
    std::int16_t RowBytes = 0;
    std::int32_t Rows = 0;
    std::int32_t ExtraRangeLength = 0;
    std::int32_t* LoopCount = nullptr;              // the "Extra Loop" number of the operation options
    RuntimeVariable* ExtraLoopCell = nullptr;       // _BUF_ExtraLoop: the row of the current pass
    RuntimeVariable* ExtraLoopOrderCell = nullptr;  // _BUF_ExtraLoopOrder: the pass number from 0

private:
    // The Extra Buffer as the file commands see it, checked again after
    // every load.
    SecondBuffer SecondBufferFiles();
    void BindExtraLoopNames();
    // Whether the device's rows can be handed to its code at all.
    bool RowsUsable() const;
    // The number of passes: the option's count, never more rows than the
    // Extra Buffer holds.
    std::int32_t PassCount() const;

    std::int32_t spareLoopCount_ = 0;
};

// Registers the constructor under the class name the factory table uses.
void RegisterExtraLoopGroupClass();
