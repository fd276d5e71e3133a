#pragma once
// The operation group of microcontrollers that carry an encryption array: a
// table of E entries that is programmed into the device after the code and
// with which the device's read-out is combined from then on. The group works
// address by address like the MCU groups and adds the array as a second
// buffer (own file settings, loaded and saved through the buffer chooser,
// edited in the buffer editor, stored in projects after the main image), the
// pass that programs it, and the combination of data with it as the
// "Encrypt Option" asks:
//
//   Disable     the device sees plain data everywhere;
//   Enable      it is programmed with plain data, then gets the array, and
//               is verified against data combined with the array;
//   Programmed  the array is already in the device: the blank check expects
//               the blank value combined with it, the program routine gets
//               the combined data in _BUF_ProgVer, the verify expects
//               combined data.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "foundation/TBuffer.h"
#include "runtime/BufferFileHooks.h"
#include "runtime/MemGroup.h"

// The defined names of the family, in their lookup order.
extern const std::span<const char* const> EncryptedMcuGroupNames;

// The device record's combine operations, by their codes.
enum CombineOperation : std::uint16_t {
    CombineCopy = 0,
    CombineAdd = 1,
    CombineSubtract = 2,
    CombineAnd = 3,
    CombineOr = 4,
    CombineNot = 5,  // the source is not read
    CombineXor = 6,
    CombineXnor = 7,
};

// d := d op s over count bytes (count as a signed 16-bit number; 0 or less
// does nothing); any code but the operations above leaves d unchanged.
void CombineBuffer(std::int16_t count, std::uint8_t* destination, std::uint16_t operation, const std::uint8_t* source);

class TEncMCUMemGroup : public TMemGroup {
public:
    // The "Encrypt Option" choices.
    static constexpr std::uint16_t EncryptDisable = 0;
    static constexpr std::uint16_t EncryptEnable = 1;
    static constexpr std::uint16_t EncryptProgrammed = 2;
    // The largest array a device record may ask for, in bytes.
    static constexpr std::int64_t MaxEncryptBytes = 0x100000;

    TEncMCUMemGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);

    void Release() override;
    int Read() override;
    int Program() override;
    // Load and Save ask the buffer chooser whether they work on the main
    // buffer or on the encryption array; the project image holds the array after the
    // main one.
    int LoadFile(int fromRecentList, int recentIndex) override;
    void SaveFile() override;
    bool LoadBufferFromStream(std::istream& stream) override;
    void SaveBufferToStream(std::ostream& stream) override;
    void EditExtraBuffer() override;
    int BlankCheckRange(std::int32_t start, std::int32_t end) override;
    int VerifyDevice() override;
    int ReadLoop() override;

    // --- after the memory group's operations ---
    // Runs the routine of the current _BUF_Mode once per device address,
    // combining the data with the array as the mode and the option ask.
    virtual int AddressLoop(const char* title, std::int32_t start, std::int32_t end);
    // Programs the array into the device, one entry per routine run.
    virtual int ProgramEncryptionArray(const char* title);

    // --- fields ---
    std::unique_ptr<TransferRecordBytes> EncryptTransfer;
    std::unique_ptr<TBuffer> EncryptBuffer;
    BufferSelection EncryptRange;
    std::uint32_t EncryptEntries = 0;
    std::uint16_t CombineOperation = 0;
    std::uint16_t* EncryptOption = nullptr;
    RuntimeVariable* ProgVerData = nullptr;

private:
    // The encryption array as the file commands see it.
    SecondBuffer SecondBufferFiles();
    // The option as it stands when a loop or operation starts.
    std::uint16_t EncryptChoice() const;
    // The array bytes as they stand now.
    std::vector<std::uint8_t> ArrayCopy() const;

    std::uint16_t spareOption_ = 0;
};

// Registers the class under the class name the factory table uses.
void RegisterEncryptedMcuGroupClass();
