#pragma once
// A current kernel with a few routines, variables and parameters, and the
// simulated programmer behind a SimLink as the one link object, on the
// virtual clock with the fake shell.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/CDrvUSB.h"
#include "runtime/Edition.h"
#include "runtime/Kernel.h"
#include "sim/ProgrammerCore.h"
#include "sim/SimLink.h"
#include "tests/support/CoreFixture.h"

namespace runtimetest {

// The 486 header bytes of a kernel with these counts; the rest is zero.
inline std::vector<std::uint8_t> HeaderBytes(int parameters, int variables, int pinGroups, int pinRoles, int routines) {
    std::vector<std::uint8_t> bytes(486, 0);
    const int counts[5] = {parameters, variables, pinGroups, pinRoles, routines};
    for (int i = 0; i < 5; ++i) {
        bytes[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(counts[i] & 0xFF);
        bytes[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>((counts[i] >> 8) & 0xFF);
    }
    return bytes;
}

// Reads a kernel body from bytes; null when refused.
inline RecordPtr<TKernel> ReadKernel(const std::vector<std::uint8_t>& bytes) {
    std::stringbuf buffer(std::string(bytes.begin(), bytes.end()), std::ios::in | std::ios::binary);
    ipstream is(&buffer);
    RecordPtr<TKernel> kernel(new TKernel(streamableInit));
    if (kernel->Read(is) != kernel.get()) return nullptr;
    return kernel;
}

// Runtime code: word 0 is the count of the words given.
inline RoutineBody Code(std::initializer_list<std::uint16_t> words) {
    RoutineBody body;
    auto put = [&](std::uint16_t w) {
        body.push_back(static_cast<std::uint8_t>(w & 0xFF));
        body.push_back(static_cast<std::uint8_t>(w >> 8));
    };
    put(static_cast<std::uint16_t>(words.size()));
    for (std::uint16_t w : words) put(w);
    return body;
}

inline constexpr std::uint16_t Neg(int v) {
    return static_cast<std::uint16_t>(v);
}

class RuntimeFixture : public testsupport::CoreFixture {
protected:
    static constexpr int Parameters = 8;
    static constexpr int Variables = 8;
    static constexpr int Routines = 8;

    void SetUp() override {
        CoreFixture::SetUp();
        CurrentEdition = Edition::Usb;
        InterpreterRunState = InterpreterIdle;
        ProgrammerLink = &link;
        kernel = ReadKernel(HeaderBytes(Parameters, Variables, 0, 0, Routines));
        ASSERT_TRUE(kernel);
        for (int i = 0; i < Parameters; ++i) {
            params[static_cast<std::size_t>(i)].kind = 2;  // a count: the computed value is the value
            params[static_cast<std::size_t>(i)].tableIndex = static_cast<std::int16_t>(i);
            RuntimeTables->ParameterTable[static_cast<std::size_t>(i)] = &params[static_cast<std::size_t>(i)];
        }
        SystemSettings.ActiveModuleMask = 0xFF;
        SystemSettings.InactiveModuleMask = 0x00;
    }

    void TearDown() override {
        kernel.reset();
        CoreFixture::TearDown();
    }

    void SetRoutine(int n, std::int32_t kind, RoutineBody body) {
        RuntimeTables->FunctionKinds[static_cast<std::size_t>(n)] = kind;
        RuntimeTables->FunctionBodies[static_cast<std::size_t>(n)] = std::make_unique<RoutineBody>(std::move(body));
    }

    RuntimeVariable& Var(int n) { return RuntimeTables->Variables[static_cast<std::size_t>(n)]; }

    // The count parameter n with that value.
    ParameterObject& Count(int n, std::int32_t value) {
        params[static_cast<std::size_t>(n)].value = value;
        return params[static_cast<std::size_t>(n)];
    }

    const std::vector<std::string>& Transcript() const { return link.Transcript(); }
    std::vector<std::string> LinesAt(MessageLevel level) const { return shell.LinesAt(level); }

    sim::ProgrammerCore core;
    sim::SimLink link{core};
    RecordPtr<TKernel> kernel;
    std::array<ParameterObject, Parameters> params{};
};

}  // namespace runtimetest
