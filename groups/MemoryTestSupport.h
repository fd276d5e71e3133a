#pragma once
// Small helpers the two source files of the memory-test groups share.

#include <cstdint>
#include <string>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "runtime/Kernel.h"
#include "runtime/ModuleHelpers.h"
#include "runtime/ResidentCode.h"
#include "tables/OptionBlock.h"

namespace memtest {

// Option bits of "Test Option" (check word 1 of the test set).
inline constexpr std::uint32_t TestAutoErase = 0x01;
inline constexpr std::uint32_t TestBlankCheck = 0x02;
inline constexpr std::uint32_t TestTest = 0x04;
inline constexpr std::uint32_t TestProtect = 0x10;
inline constexpr std::uint32_t TestEraseAfter = 0x20;
// "General Option"
inline constexpr std::uint32_t GeneralDeviceIdCheck = 0x02;
// "Erase Option"
inline constexpr std::uint32_t EraseDeviceIdCheck = 0x01;
inline constexpr std::uint32_t EraseBlankCheck = 0x04;

inline constexpr int MassProductionRadio = 2;
inline constexpr int InsertionTimerRadio = 3;

// Time limits of the programmer steps, in seconds.
inline constexpr std::int16_t CommandSeconds = 2;
inline constexpr std::int16_t BlockSeconds = 10;
inline constexpr std::int16_t RoutineSeconds = 20;
inline constexpr std::int16_t SectorSeconds = 30;

inline std::uint8_t Bit(int module) {
    return static_cast<std::uint8_t>(1u << module);
}

inline bool FlagsClear() {
    return OperationState.NoModuleLeftFlag == 0 && OperationState.UserAbortFlag == 0;
}

inline TOptionBlock* Options() {
    return OperationState.DeviceOptions != nullptr ? &OperationState.DeviceOptions->OperationOptionBlock : nullptr;
}

inline std::uint32_t CheckValue(int word) {
    const TOptionBlock* options = Options();
    return options != nullptr ? options->CheckValues[word] : 0;
}

inline void StartStep(std::int16_t seconds) {
    SetLinkTimeout(seconds);
    SystemSettings.LinkErrorFlag = 0;
}

inline CDrvBase& Link() {
    return RuntimeLink();
}

inline void SetActive(std::uint8_t mask) {
    SystemSettings.ActiveModuleMask = mask;
    SystemSettings.InactiveModuleMask = static_cast<std::uint8_t>(~mask);
}

inline std::string Hex(std::int64_t value) {
    char text[ShortTextSize];
    FormatShortText(text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

inline void LogBreak(const char* label, std::int64_t where) {
    PrintMessage(MsgInfo, "%s%sh", label, Hex(where).c_str());
}

// The progress dialog of one loop, closed on every way out of it.
class ProgressFrame {
public:
    ProgressFrame(const char* title, int pinCount, std::int64_t total, std::int64_t step) : scope_(title, pinCount) {
        SetProgressRange(static_cast<long>(total), static_cast<long>(step));
    }
    void Advance(std::int64_t n) { AdvanceProgress(static_cast<long>(n)); }
    void Poll() {
        if (PumpMessages()) OperationState.UserAbortFlag = 1;
    }

private:
    ProgressDialogScope scope_;
};

}  // namespace memtest
