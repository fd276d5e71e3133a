#pragma once
// Start-up registration of every built-in device table, in the system's
// start-up order, and the end of life of the registries. The program calls
// RegisterBuiltInTables once after the application object exists and
// FreeBuiltInTables at exit; test fixtures call both around each test.

void RegisterBuiltInTables();

// Deletes the registry records (the entries are static and stay) and puts the
// operation option ranges back, so that the next registration starts afresh.
void FreeBuiltInTables();
