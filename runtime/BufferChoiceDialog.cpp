/*
 * Keeps one process-wide pointer to the registered chooser, null until set and never deleted here.
 */
#include "runtime/BufferChoiceDialog.h"

namespace shell {
namespace {

BufferChoiceDialog* bufferChoice = nullptr;

}  // namespace

void SetBufferChoiceDialog(BufferChoiceDialog* dialog) {
    bufferChoice = dialog;
}

BufferChoiceDialog* CurrentBufferChoiceDialog() {
    return bufferChoice;
}

}  // namespace shell
