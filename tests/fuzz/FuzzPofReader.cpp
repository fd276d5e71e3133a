// POF files: the packets, their data runs and the fixed records.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "foundation/ObjectStream.h"
#include "foundation/TBuffer.h"
#include "runtime/PofReader.h"
#include "tests/fuzz/FuzzSupport.h"

// Parses the input from a read-only stream in memory, all within the TPOFCoreCode constructor; the
// stream, record buffer and record array are declared before it and so outlive it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    std::stringbuf bytes(std::string(reinterpret_cast<const char*>(data), size), std::ios::in | std::ios::binary);
    ipstream is(&bytes);
    TBuffer recordBuffer(0, 1);
    RecordArray records(20, recordBuffer);
    TPOFCoreCode pof(is, &records);
    return 0;
}
