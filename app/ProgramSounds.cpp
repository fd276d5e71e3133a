#include "app/ProgramSounds.h"

#include "foundation/CoreServices.h"

ProgramSounds::ProgramSounds(const char* device)
    : previousSound_(&platform::CurrentSound()), previousSpeaker_(&platform::CurrentSpeaker()) {
    // With a sound card the wave files need the ALSA device; without one the
    // tones need it only where the PC speaker cannot be reached.
    const int cards = platform::AlsaOutputDeviceCount();
    const bool speakerPorts = portSpeaker_.Open();
    portSpeaker_.Close();
    const bool needsDevice = cards > 0 || !speakerPorts;
    player_ = std::make_unique<platform::AlsaPlayer>(device, [this, needsDevice](bool opened) {
        if (opened || !needsDevice) return;
        QMetaObject::invokeMethod(
            &receiver_, [] { PrintMessage(1, "%s", NoSoundDeviceText); }, Qt::QueuedConnection);
    });
    sound_ = std::make_unique<platform::AlsaSound>(*player_, cards);
    // Ports that could not be reached at start are not tried at every sound.
    speaker_ = std::make_unique<platform::ToneSpeaker>(*player_, speakerPorts ? &portSpeaker_ : nullptr);
    platform::InstallSound(sound_.get());
    platform::InstallSpeaker(speaker_.get());
}

ProgramSounds::~ProgramSounds() {
    platform::InstallSound(previousSound_);
    platform::InstallSpeaker(previousSpeaker_);
    speaker_.reset();
    sound_.reset();
    player_.reset();
}
