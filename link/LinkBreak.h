#pragma once
// The operator's break as the link's waits see it. A unit that stops
// answering would hold a transfer for its whole time-out; the wait is cut
// into slices instead, and between them the installed poll is asked whether
// the operator broke off (Cancel or Esc in the progress dialog), as the block
// loops ask between blocks.

#include <cstdint>

// How long a wait runs before it looks at the break again.
inline constexpr std::uint32_t LinkBreakPollMs = 250;

// Answers whether the operator asked to break off. The runtime installs one
// that also marks the running operation as broken off; without one the
// progress dialog (or, without a dialog, the Esc key) is asked directly.
using LinkBreakPoll = bool (*)();
void SetLinkBreakPoll(LinkBreakPoll poll);
bool LinkBreakRequested();

// Set when a data transfer ended on the operator's break rather than on its
// time-out; cleared when the next data transfer starts (on the printer port:
// when the unit is ready again). The link step fails either way, but a break
// is no time-out of the unit. An operation that begins while it is set (the
// break came in the command's module set-up) ends as broken off.
extern std::uint8_t LinkBrokenOff;
