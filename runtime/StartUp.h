#pragma once
// The core's part of program start-up: what must be registered and filled
// before the application object exists, in the order the system does it.
// Both programs call RunCoreStartUp once; test fixtures may call it again
// (every registration is idempotent).

// The streamable classes of the family records, the catalogue, the kernel,
// the POF files, the family-file version and the resource index.
void RegisterCoreStreamClasses();

// Stream classes and kernel types, the system settings record, the POF
// classes, the family-file version record, the built-in device tables, the
// operation-group classes built so far, and the link's break reported to the
// running operation.
void RunCoreStartUp();
