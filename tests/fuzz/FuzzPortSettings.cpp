// "LptNum.dat", the printer-port program's port settings.

#include <cstddef>
#include <cstdint>

#include "lpt/PortSearch.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    lpt::ParsePortSettings({data, size});
    return 0;
}
