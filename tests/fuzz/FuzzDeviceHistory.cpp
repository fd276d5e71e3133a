// The device-selection history as the selection dialog reads it when it
// opens: the type choice, the vendor and device rows, the search text and
// the list of earlier searches, applied to the dialog over the sample
// catalogue (offscreen, never shown).

#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "app/DeviceSelectDialog.h"
#include "foundation/Catalogue.h"
#include "foundation/ObjectStream.h"
#include "foundation/ResourceFile.h"
#include "link/ProgrammerDetection.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tools/SampleWorld.h"

namespace {

struct Dialogs {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<TResourceFile> catalogue;
    std::unique_ptr<TVendorCollection> allDevice;

    Dialogs() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "fuzz_DeviceHistory";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        const auto folder = fuzzsupport::ScratchFolder() / "world";
        tools::WriteSampleWorld(folder);
        catalogue = std::make_unique<TResourceFile>(
            std::make_unique<fpstream>(folder / tools::CatalogueFileUsb, std::ios::in));
        CatalogueFile = catalogue.get();
        allDevice.reset(catalogue->Get<TVendorCollection>("AllDevice"));
        // Without a programmer the history has its common name.
        NoProgrammerIdentified = 1;
    }
    ~Dialogs() {
        // Vendors read from a catalogue belong to the registry, as in the program.
        allDevice.reset();
        CatalogueFile = nullptr;
        DeleteAllVendors();
    }
};

Dialogs& TheDialogs() {
    static Dialogs dialogs;
    return dialogs;
}

}  // namespace

// The world is set up before the first input, so no input's time limit pays for it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::BeginInput();
    TheDialogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::BeginInput();
    Dialogs& dialogs = TheDialogs();
    if (!dialogs.allDevice) return 0;
    fuzzsupport::WriteScratch("SelDev.dat", {data, size});
    DeviceSelectionHistory.clear();
    {
        CSelDevDialog dialog(*dialogs.allDevice);
        dialog.OnInitDialog();
    }
    return 0;
}
