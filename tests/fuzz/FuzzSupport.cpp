#include "tests/fuzz/FuzzSupport.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "foundation/SystemSettings.h"
#include "platform/Clock.h"
#include "runtime/StartUp.h"
#include "tests/support/FakeShell.h"

namespace fuzzsupport {
namespace {

struct World {
    platform::VirtualClock clock;
    testsupport::FakeShell shell;
    testsupport::FakeSound sound;
    std::filesystem::path folder;

    World() {
        // Each reading of the clock moves it on a millisecond, so any wait or
        // time limit in the code under test ends after a bounded number of turns.
        clock.SetReadStepUs(1000);
        platform::InstallClock(&clock);
        platform::InstallSound(&sound);
        platform::InstallSpeaker(nullptr);
        shell.Install();
        RegisterCoreStreamClasses();
        folder = std::filesystem::temp_directory_path() / ("orbelin_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::string data = folder.string() + "/";
        if (data.size() < sizeof SystemSettings.DataFolder)
            std::memcpy(SystemSettings.DataFolder, data.c_str(), data.size() + 1);
    }
};

World& TheWorld() {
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

std::filesystem::path WriteScratch(const char* name, std::span<const std::uint8_t> bytes) {
    const auto path = TheWorld().folder / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace fuzzsupport
