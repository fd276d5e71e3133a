#pragma once
// The core's process-wide records put back as the program finds them when it
// starts, for a process that stands the core up more than once: the test
// programs before every case, the benchmarks after every world, the sample
// world's sessions. The stream classes and built-in tables stay registered
// (registering them again changes nothing); the platform's stand-ins and the
// windows the shell registered stay installed.

// Closes the progress, monitor and self-test dialogs; frees the main buffer;
// clears the runtime buffer, family file, configuration descriptors, reply
// area and the error and break flags; empties the defined-name, option and
// group-class tables, the module configuration image, the device-notice
// lookup and the groups' dialogs; drops the link object, the link's break
// poll and broken-off flag and sets the interpreter idle; and puts the system settings, the tick timers,
// the program folder, the edition and the folder fallback report back to
// their start.
void ResetCoreRecords();
