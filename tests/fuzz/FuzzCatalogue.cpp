// The catalogue walk of the device selection: the vendor list read under
// "AllDevice", each vendor's device pool loaded from the same file on first
// use, the devices filtered by search texts and device types, the
// type-ahead search, and each device built from its pool row.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Catalogue.h"
#include "foundation/ObjectStream.h"
#include "foundation/ResourceFile.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    const auto path = fuzzsupport::WriteScratch("devz9qu.rez", {data, size});
    {
        TResourceFile catalogue(std::make_unique<fpstream>(path, std::ios::in));
        CatalogueFile = &catalogue;
        std::unique_ptr<TVendorCollection> allDevice(catalogue.Get<TVendorCollection>("AllDevice"));
        if (allDevice) {
            for (const char* search : {"", "29F", "OV", "2"}) {
                for (std::int16_t type : {0, 1, 3}) {
                    DeviceSearchText = search;
                    DeviceTypeFilter = type;
                    for (std::int32_t i = 0; i < allDevice->GetCount() && i < 64; ++i) {
                        TVendor* vendor = allDevice->At(i);
                        if (vendor == nullptr) continue;
                        TDeviceCollection& devices = RefreshDeviceList(*vendor);
                        VendorHasMatch(*vendor);
                        for (int mode = 0; mode < 3; ++mode) {
                            std::int32_t index = 0;
                            FindTypeAheadIndex(*vendor, mode, index);
                        }
                        if (devices.GetCount() > 0) FindVendorDevice(*vendor, "OV29F020");
                        std::string_view text = search;
                        ConsumeVendorMatch(text, vendor->name);
                        if (vendor->pool)
                            for (std::size_t row = 0; row < 64; ++row)
                                if (!MakeDevice(*vendor->pool, row)) break;
                    }
                }
            }
        }
        CatalogueFile = nullptr;
    }
    DeviceSearchText.clear();
    DeviceTypeFilter = 0;
    // Vendors read from a catalogue belong to the registry, as in the program.
    DeleteAllVendors();
    return 0;
}
