#pragma once
// What one test leaves in the process must not decide what the next one sees:
// every case of a suite runs in one process, in any order. The test programs'
// main puts the process-wide state back before every case: the global
// records, the installed clock, sound, speaker, port space and USB drivers,
// the shell's interfaces and dialogs, and whatever a suite's own layers keep
// (a suite adds those with AddProcessStateReset).

namespace testsupport {

// Puts everything back as the program starts.
void ResetProcessState();

// Adds a reset to the ones ResetProcessState runs, for state the core does
// not know (the shell's histories and windows). Returns true, so a suite can
// register from the initialiser of a namespace-scope variable.
bool AddProcessStateReset(void (*reset)());

}  // namespace testsupport
