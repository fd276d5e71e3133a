/*
 * Holds the one registered dialog implementation as a borrowed pointer; a later registration
 * replaces it.
 */
#include "runtime/GroupDialogs.h"

namespace shell {
namespace {

GroupDialogs* groupDialogs = nullptr;

}  // namespace

void SetGroupDialogs(GroupDialogs* dialogs) {
    groupDialogs = dialogs;
}

GroupDialogs* CurrentGroupDialogs() {
    return groupDialogs;
}

}  // namespace shell
