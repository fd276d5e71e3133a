/*
 * Registers the core's streamable classes, either alone or within the full start-up sequence,
 * which also fills the driver lines and system settings and registers the built-in tables and
 * operation groups.
 */
#include "runtime/StartUp.h"

#include "foundation/Catalogue.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "link/ProgrammerDetection.h"
#include "runtime/FamilyFiles.h"
#include "runtime/Kernel.h"
#include "runtime/LogicGroups.h"
#include "runtime/MemGroup.h"
#include "runtime/PofReader.h"
#include "runtime/ResidentCode.h"
#include "tables/BuiltInTables.h"

void RegisterCoreStreamClasses() {
    RegisterRecordStreamClasses();  // family records, then the catalogue
    RegisterKernelStreamClass();
    RegisterPofStreamClasses();
    RegisterVersionStreamClass();
    RegisterResourceFileStreamClasses();
}

// Lists the five stream registrations itself, so a class added to RegisterCoreStreamClasses has to
// be added here too.
void RunCoreStartUp() {
    RegisterRecordStreamClasses();
    RegisterKernelStreamClass();
    InitDriverInfoLines();
    InitSystemSettings();
    RegisterPofStreamClasses();
    RegisterVersionStreamClass();
    RegisterResourceFileStreamClasses();
    RegisterBuiltInTables();
    RegisterMemGroupClass();
    RegisterLogicGroupClasses();
    ReportLinkBreaksToOperation();
}
