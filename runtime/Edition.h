#pragma once
// Which program this is. The two editions share the runtime; the few places
// that behave differently ask this setting instead of keeping a copy.

enum class Edition { Usb, ParallelPort };

// Set once by the program's start-up; tests set it per case.
inline Edition CurrentEdition = Edition::Usb;
