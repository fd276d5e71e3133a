// Object streams as the catalogue and the family data files hold them: the
// bytes are read as a run of persistent objects of any registered class
// (catalogue records, family records, the kernel, collections).

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "foundation/Catalogue.h"
#include "foundation/ObjectStream.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    std::stringbuf bytes(std::string(reinterpret_cast<const char*>(data), size), std::ios::in | std::ios::binary);
    ipstream is(&bytes);
    // One object with its nested ones and back references, as a resource
    // file hands each record out from fresh object tables.
    DestroyStreamable(is.ReadOwnedObject<TStreamable>());
    // Vendors read from a catalogue belong to the registry, as in the program.
    DeleteAllVendors();
    return 0;
}
