// The kernel, the wave-code translator and the interpreter. The first byte
// chooses what the rest is: 0 a kernel as a family file stores it, 1 wave
// code translated and run, 2 runtime code run directly. Code runs against
// the simulated programmer, under a short routine time limit.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/CoreServices.h"
#include "foundation/ObjectStream.h"
#include "foundation/SystemSettings.h"
#include "runtime/Interpreter.h"
#include "runtime/Kernel.h"
#include "runtime/Translator.h"
#include "sim/ProgrammerCore.h"
#include "sim/SimLink.h"
#include "sim/SimulationFile.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr int Parameters = 8;
constexpr int Variables = 16;
constexpr int PinGroups = 6;
constexpr int PinRoles = 8;
constexpr int Routines = 8;

RecordPtr<TKernel> ReadKernel(std::span<const std::uint8_t> bytes) {
    std::stringbuf buffer(std::string(bytes.begin(), bytes.end()), std::ios::in | std::ios::binary);
    ipstream is(&buffer);
    RecordPtr<TKernel> kernel(new TKernel(streamableInit));
    if (kernel->Read(is) != kernel.get()) return nullptr;
    return kernel;
}

// A kernel header with room for what the code may name; the rest is zero.
std::vector<std::uint8_t> Header() {
    std::vector<std::uint8_t> bytes(486, 0);
    const int counts[5] = {Parameters, Variables, PinGroups, PinRoles, Routines};
    for (int i = 0; i < 5; ++i) bytes[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(counts[i]);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    if (size < 1) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] % 3 == 0) {
        ReadKernel(rest);
        return 0;
    }
    static std::vector<ParameterObject> params(Parameters);
    RecordPtr<TKernel> kernel = ReadKernel(Header());
    if (!kernel) return 0;
    for (int i = 0; i < Parameters; ++i) {
        params[static_cast<std::size_t>(i)] = ParameterObject{};
        params[static_cast<std::size_t>(i)].kind = 2;
        RuntimeTables->ParameterTable[static_cast<std::size_t>(i)] = &params[static_cast<std::size_t>(i)];
    }
    sim::ProgrammerCore core;
    sim::ApplySimulation(sim::DefaultSimulation(), core);
    sim::SimLink link(core);
    ProgrammerLink = &link;
    SystemSettings.ActiveModuleMask = 0xFF;
    SystemSettings.InactiveModuleMask = 0x00;
    if (data[0] % 3 == 1) {
        TranslateWaveCode(0, rest, 0);
        // Nested calls reach the other routines: give them a body too.
        for (std::int16_t n = 1; n < Routines; ++n) TranslateWaveCode(n, rest.subspan(rest.size() / 2), 0);
        SetLinkTimeout(1);
        if (const RoutineBody* body = FunctionBody(0)) ExecuteRuntimeCode(*body);
    } else {
        std::vector<std::uint8_t> block(rest.begin(), rest.end());
        SetLinkTimeout(1);
        ExecuteRuntimeCode(block);
    }
    ProgrammerLink = nullptr;
    kernel.reset();
    return 0;
}
