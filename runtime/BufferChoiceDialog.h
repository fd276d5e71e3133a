#pragma once
// The buffer chooser: which of a group's two buffers a file command works on.
// The groups that own a second buffer ask it; the Qt shell implements it,
// tests register a scripted fake. While none is registered the file commands
// load and save nothing.

namespace shell {

class BufferChoiceDialog {
public:
    static constexpr int MainBuffer = 0;
    static constexpr int SecondBuffer = 1;
    static constexpr int Cancelled = -1;

    virtual ~BufferChoiceDialog() = default;
    // The caption names the second buffer ("Extra Buffer"); returns
    // MainBuffer, SecondBuffer or Cancelled.
    virtual int ChooseBuffer(const char* caption) = 0;
};

void SetBufferChoiceDialog(BufferChoiceDialog* dialog);
BufferChoiceDialog* CurrentBufferChoiceDialog();

}  // namespace shell
