#include "tables/BuiltInTables.h"

#include "tables/ConfigSets.h"
#include "tables/OperationOptions.h"
#include "tables/PinMaps.h"
#include "tables/TableRegistry.h"
#include "tables/engsect.h"

namespace {

bool Registered = false;

}  // namespace

void RegisterBuiltInTables() {
    // A static entry linked twice would cut its own list short.
    if (Registered) return;
    Registered = true;
    RegisterConfigurationTables();
    RegisterSectorLayouts();
    RegisterPinMaps();
}

void FreeBuiltInTables() {
    FreeTableRegistries();
    ResetOperationOptionTables();
    Registered = false;
}
