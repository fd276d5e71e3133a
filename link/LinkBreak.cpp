/*
 * Holds the broken-off flag and routes break queries to one replaceable poll.
 */
#include "link/LinkBreak.h"

#include "foundation/CoreServices.h"

std::uint8_t LinkBrokenOff = 0;

namespace {

LinkBreakPoll installedPoll = nullptr;

}  // namespace

void SetLinkBreakPoll(LinkBreakPoll poll) {
    // Null restores the direct PollOperationBreak query.
    installedPoll = poll;
}

bool LinkBreakRequested() {
    return installedPoll != nullptr ? installedPoll() : PollOperationBreak();
}
