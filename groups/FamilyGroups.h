#pragma once
// Registers every device-family operation group of this folder with the group
// factory. Program start-up calls it once, after RunCoreStartUp.
void RegisterFamilyGroupClasses();
