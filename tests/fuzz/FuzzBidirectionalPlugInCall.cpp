// The printer-port plug-in's call protocol on its bidirectional variant: the
// same messages, blocks and port replies as the EPP variant's target, with
// the plug-in source built for the bidirectional cycles (see CMakeLists.txt).

#include "tests/fuzz/FuzzPlugInCall.cpp"
