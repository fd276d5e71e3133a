/*
 * Gives the fuzz targets one process-wide World of fakes, and helpers that drive the USB link from
 * input bytes. The world is built on the first call that needs it; BeginInput then empties the
 * shell's logs before an input runs. PlayLinkOperations turns bytes into CDrvUSB calls and works
 * on the program's global queue and run state, so it resets both itself.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/CoreServices.h"
#include "foundation/SystemSettings.h"
#include "link/CDrvUSB.h"
#include "link/CUsbZ9Q.h"
#include "platform/Clock.h"
#include "runtime/StartUp.h"
#include "tests/support/FakeShell.h"
#include "tests/support/ScratchEnvironment.h"

namespace fuzzsupport {
namespace {

struct World {
    platform::VirtualClock clock;
    testsupport::FakeShell shell;
    testsupport::FakeSound sound;
    // Removed with the world when a libFuzzer run ends the process; the replay
    // main removes it itself, before it checks the temporary folder.
    testsupport::ScratchFolder folder;

    World() {
        // Each reading of the clock moves it on a millisecond, so any wait or
        // time limit in the code under test ends after a bounded number of turns.
        clock.SetReadStepUs(1000);
        platform::InstallClock(&clock);
        platform::InstallSound(&sound);
        platform::InstallSpeaker(nullptr);
        shell.Install();
        RegisterCoreStreamClasses();
        const std::string data = folder.Path().string() + "/";
        // The copy takes size() + 1 bytes with the terminator, so a path as long as the array is
        // already too long; DataFolder then keeps its value.
        if (!folder.Path().empty() && data.size() < sizeof SystemSettings.DataFolder)
            std::memcpy(SystemSettings.DataFolder, data.c_str(), data.size() + 1);
    }
};

World& TheWorld() {
    // Built on first use and kept until the process exits, so the installed pointers to its clock
    // and sound stay valid between inputs.
    static World world;
    return world;
}

}  // namespace

void BeginInput() {
    World& world = TheWorld();
    world.shell.lines.clear();
    world.shell.boxes.clear();
    world.shell.progress.clear();
    world.shell.monitors.clear();
    CloseProgressDialog();
}

std::filesystem::path ScratchFolder() {
    return TheWorld().folder.Path();
}

void RemoveScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(TheWorld().folder.Path(), ec);
}

std::filesystem::path WriteScratch(const char* name, std::span<const std::uint8_t> bytes) {
    const auto path = TheWorld().folder.Path() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void PlayLinkOperations(std::span<const std::uint8_t> ops, bool stepLimits) {
    // Commands queued by one input must not go out during the next, or a result would depend on
    // the inputs before it.
    CommandQueue = TCommandQueue{};
    InterpreterRunState = InterpreterIdle;
    CDrvUSB link;
    std::vector<std::uint8_t> block(4096, 0x5A);
    std::uint8_t out = 0;
    for (const std::uint8_t op : ops) {
        InterpreterRunState = (op & 0x80) != 0 ? InterpreterRunning : InterpreterIdle;
        // Bits 4 to 6 set the length: op 0x93 gives 1 + 0x10 * 20 = 321 bytes and, as 0x93 % 8 is
        // 3, a BlockRead. The longest, 1 + 112 * 20 = 2241, fits the block.
        const auto length = static_cast<std::int16_t>(1 + (op & 0x70) * 20);
        if (stepLimits) SetLinkTimeout(2);
        switch (op % 8) {
            case 0: link.SendCommand2(0x24, op, 1); break;
            case 1: link.CommandRead1(0x65, op, &out); break;
            case 2: link.ReadByte(&out); break;
            case 3: link.BlockRead(block.data(), length); break;
            case 4: link.BlockWrite(block.data(), length); break;
            case 5: {
                std::uint16_t count = 0;
                std::int32_t mismatch = 0;
                std::uint8_t readback[8] = {};
                link.BlockVerify(block.data(), 1 + (op & 0x0F), &count, &mismatch, readback, 0xF0);
                break;
            }
            case 6: link.DataRead(op, &out); break;
            default: link.FlushQueue(); break;
        }
    }
    InterpreterRunState = InterpreterIdle;
    link.FlushQueue();
}

}  // namespace fuzzsupport
