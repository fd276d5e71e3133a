#include "app/ProgramSounds.h"

#include "foundation/CoreServices.h"

ProgramSounds::ProgramSounds(const char* device)
    : previousSound_(&platform::CurrentSound()), previousSpeaker_(&platform::CurrentSpeaker()) {
    const bool speakerPorts = portSpeaker_.Open();
    portSpeaker_.Close();
    // With a sound card the wave files need the ALSA device; without one the
    // tones need it only where the PC speaker cannot be reached. Counting the
    // cards opens the device files of every card slot, so the start leaves it
    // to the player's thread, and there only when the device did not open.
    player_ = std::make_unique<platform::AlsaPlayer>(device, [this, speakerPorts](bool opened) {
        if (opened || (speakerPorts && platform::AlsaOutputDeviceCount() == 0)) return;
        QMetaObject::invokeMethod(
            &receiver_, [] { PrintMessage(1, "%s", NoSoundDeviceText); }, Qt::QueuedConnection);
    });
    // The wave files count the cards at the first sound.
    sound_ = std::make_unique<platform::AlsaSound>(*player_);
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
