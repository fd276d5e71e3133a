#pragma once
// ALSA's "default" playback device made a file: for as long as the object
// lives, ALSA reads only a configuration in a scratch folder whose default
// device writes every sample played, raw, into a file there (and plays them
// nowhere). Afterwards the environment is put back and ALSA's cached
// configuration dropped, so the next user reads the machine's own again.

#include <alsa/asoundlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/ScratchEnvironment.h"

namespace testsupport {

class AlsaFileDevice {
public:
    AlsaFileDevice() {
        std::ofstream(Config()) << "pcm.!default {\n"
                                   "    type file\n"
                                   "    slave.pcm { type null }\n"
                                   "    file \""
                                << Output().string()
                                << "\"\n"
                                   "    format \"raw\"\n"
                                   "}\n";
        setenv("ALSA_CONFIG_PATH", Config().c_str(), 1);
    }
    // A configuration without any device: nothing can be opened.
    struct NoDevice {};
    explicit AlsaFileDevice(NoDevice) {
        std::ofstream(Config()) << "# no devices\n";
        setenv("ALSA_CONFIG_PATH", Config().c_str(), 1);
    }
    ~AlsaFileDevice() { snd_config_update_free_global(); }
    AlsaFileDevice(const AlsaFileDevice&) = delete;
    AlsaFileDevice& operator=(const AlsaFileDevice&) = delete;

    std::filesystem::path Output() const { return folder_.Path() / "played.raw"; }
    // What the device has written so far.
    std::vector<std::uint8_t> Played() const {
        std::ifstream in(Output(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path Config() const { return folder_.Path() / "asound.conf"; }

    ScratchFolder folder_;
    SavedVariable saved_{"ALSA_CONFIG_PATH"};
};

}  // namespace testsupport
