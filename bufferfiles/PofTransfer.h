#pragma once
// The POF load and save of a programmable-logic device: the transfer's POF
// hooks over the POF reader.
//
// A POF file is accepted only when it carries the same kind of data
// (electrical or logical) and the same number of data bytes as the device's
// reference core code; its data runs then fill the buffer from address 0 and
// its security packet sets the device's security option. Saving writes the
// reference packets with the buffer's data in place of their fuse data.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>

#include "bufferfiles/PofHooks.h"

class RecordArray;
class TBuffer;
class TPOFCoreCode;
class TPOFUnit;
struct DeviceOptionPart;

// The security option: this bit of check value 1 of the operation options.
inline constexpr std::size_t PofSecurityCheckValue = 1;
inline constexpr std::uint32_t PofSecurityBit = 0x20;

class PofTransfer final : public PofHooks {
public:
    // records: the group's fixed-record array, or null; reference: the
    // device's reference core code; options: the device's kernel option area.
    // All three must outlive the transfer.
    PofTransfer(RecordArray* records, const TPOFCoreCode& reference, DeviceOptionPart& options);

    bool ReadPof(std::istream& in, TBuffer& buffer, const char* fileName) override;
    bool WritePof(std::ostream& out, const TBuffer& buffer) override;

private:
    bool WriteUnit(std::ostream& out, const TPOFUnit& unit, const TBuffer& buffer, std::uint64_t& address) const;
    bool WriteRecords(std::ostream& out) const;

    RecordArray* records_;
    const TPOFCoreCode& reference_;
    DeviceOptionPart& options_;
};
