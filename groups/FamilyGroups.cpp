/*
 * Fans one start-up call out to the registration functions of the group headers included here.
 * Nothing is returned or checked, and another family group reaches the factory through this
 * function only once its call is added.
 */
#include "groups/FamilyGroups.h"

#include "groups/AddressTableGroup.h"
#include "groups/BlockGroups.h"
#include "groups/EfpGroup.h"
#include "groups/EncryptedMcuGroup.h"
#include "groups/ExtraLoopGroup.h"
#include "groups/FullPageGroup.h"
#include "groups/FunctionTestGroup.h"
#include "groups/McuGroups.h"
#include "groups/MemoryTestGroups.h"
#include "groups/PageGroups.h"

void RegisterFamilyGroupClasses() {
    RegisterPageGroupClasses();
    RegisterFullPageGroupClass();
    RegisterMcuGroupClasses();
    RegisterEncryptedMcuGroupClass();
    RegisterEfpGroupClass();
    RegisterAddressTableGroupClass();
    RegisterBlockGroupClasses();
    RegisterExtraLoopGroupClass();
    RegisterMemoryTestGroupClasses();
    RegisterTestGroupClass();
}
