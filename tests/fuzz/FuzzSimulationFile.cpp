// Simulation files named by ORBELIN_PROGRAMMER=sim:FILE.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/SimulationFile.h"
#include "tests/fuzz/FuzzSupport.h"

// Parses the input in place as text over a fresh default setup; the outcome and error text are
// dropped, since a refused file is no failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    sim::SimulationSetup setup = sim::DefaultSimulation();
    std::string error;
    sim::ParseSimulationFile(std::string_view(reinterpret_cast<const char*>(data), size), setup, error);
    return 0;
}
