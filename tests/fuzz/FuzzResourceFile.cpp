// Resource files (the catalogue, family data files): the block search, the
// index, and every object the index names.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Catalogue.h"
#include "foundation/ObjectStream.h"
#include "foundation/ResourceFile.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    const auto path = fuzzsupport::WriteScratch("input.rez", {data, size});
    TResourceFile file(std::make_unique<fpstream>(path, std::ios::in));
    if (!file.HasHeader()) return 0;
    std::vector<std::string> keys;
    const TResourceCollection& index = file.Index();
    for (std::int32_t i = 0; i < index.GetCount() && i < 16; ++i) {
        const auto* entry = static_cast<const ResourceIndexEntry*>(index.ItemAt(i));
        if (entry != nullptr && entry->key != nullptr) keys.emplace_back(entry->key);
    }
    for (const std::string& key : keys) DestroyStreamable(file.Get(key));
    // Vendors read from a catalogue belong to the registry, as in the program.
    DeleteAllVendors();
    return 0;
}
