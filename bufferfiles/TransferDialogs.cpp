/*
 * Keeps the one registered TransferDialogs pointer, which is null until SetTransferDialogs sets
 * it.
 */
#include "bufferfiles/TransferDialogs.h"

namespace shell {
namespace {

TransferDialogs* transferDialogs = nullptr;

}  // namespace

void SetTransferDialogs(TransferDialogs* dialogs) {
    transferDialogs = dialogs;
}
TransferDialogs* CurrentTransferDialogs() {
    return transferDialogs;
}

}  // namespace shell
