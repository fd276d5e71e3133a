#pragma once
// The operation group of devices whose code mainly powers the device and
// runs it, with little memory handling. Its Program streams the buffer to
// the programmer with plain block writes; it carries the function-test
// operations no other group has: one powered run of the device code
// (PrepareFunctionTest), the power-on routine repeated "Fun. Loop" times
// (FunctionLoop) and the check of the socket contacts (PoorPinTest).

#include <cstdint>

#include "runtime/MemGroup.h"

// 1 after a module configuration download of a group step failed, 0 after
// one succeeded.
extern std::int32_t ModuleImageDownloadFailed;

class TTestGroup : public TMemGroup {
public:
    // The "Fun. Loop" count a new group starts with.
    static constexpr std::int32_t DefaultFunctionLoops = 100;

    TTestGroup(DeviceSelectionRecord& record, RecordPtr<TResourceFile> familyFile);

    int PowerOn() override;
    int PrepareFunctionTest() override;
    int FunctionLoop() override;
    int PoorPinTest(int socketSettingFlag) override;
    // Plain block writes of the range closed by the end-of-transfer command;
    // the programmer answers no status byte and nothing is reported per
    // module. reportKind is not used.
    int ProgramLoop(const char* title, ProgramReport report, ProgramSource source, std::uint8_t fillByte,
                    std::int32_t start, std::int32_t end) override;

private:
    void BindTestNames();
};

// Registers the constructor under the class name the factory table uses.
void RegisterTestGroupClass();
