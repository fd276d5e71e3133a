// Object streams as the catalogue and the family data files hold them: the
// bytes are read as a run of persistent objects of any registered class
// (catalogue records, family records, the kernel, collections).

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "foundation/ObjectStream.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    std::stringbuf bytes(std::string(reinterpret_cast<const char*>(data), size), std::ios::in | std::ios::binary);
    ipstream is(&bytes);
    // A handful of objects is enough to reach the back references between
    // them. Each is taken as a new object its reader owns, as a resource
    // file's records are: a back reference to one already freed is refused.
    for (int i = 0; i < 8 && is.good(); ++i) {
        TStreamable* object = is.ReadOwnedObject<TStreamable>();
        if (object == nullptr) break;
        DestroyStreamable(object);
    }
    return 0;
}
