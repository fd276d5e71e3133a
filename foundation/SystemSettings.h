#pragma once
// The one global record of settings and run state: module masks and states of
// the gang, the mass-production run flags, the folders the system keeps its
// files in, the lock-file path, the identity of the connected programmer, the
// description of the operating system, the configuration selection of the
// current device and the production counters.
//
// The field order is the record's order; the char arrays are fixed-size on
// purpose and are always filled bounded and NUL-terminated.

#include <cstddef>
#include <cstdint>

struct TConfigBitSet;
struct TConfigSet;

inline constexpr int ModuleCount = 8;
inline constexpr int PathTextSize = 260;
inline constexpr int ProgrammerSerialSize = 20;
inline constexpr int SystemDescriptionSize = 256;

// Module status codes of ModuleStatus.
inline constexpr std::uint8_t ModuleActive = 0;  // active or passing
inline constexpr std::uint8_t ModuleFailed = 1;
inline constexpr std::uint8_t ModuleOverCurrent = 2;
inline constexpr std::uint8_t ModuleIdle = 3;
inline constexpr std::uint8_t ModuleAbsent = 4;  // absent or disabled
inline constexpr std::uint8_t ModuleSkipped = 5;

// What the progress window's cell shows of a module (ProgressModuleCodes):
// working (green, with the percentage), failed (red), and three greyed
// states.
inline constexpr std::uint8_t ProgressWorking = 5;
inline constexpr std::uint8_t ProgressFailed = 6;
inline constexpr std::uint8_t ProgressIdle = 7;
inline constexpr std::uint8_t ProgressAbsent = 8;
inline constexpr std::uint8_t ProgressSkipped = 9;

// What the mass-production monitor shows of a module (MonitorModuleCodes).
inline constexpr std::uint8_t MonitorDisabled = 5;
inline constexpr std::uint8_t MonitorReady = 6;
inline constexpr std::uint8_t MonitorPoorPin = 7;
inline constexpr std::uint8_t MonitorInsert = 8;
inline constexpr std::uint8_t MonitorStandby = 9;
inline constexpr std::uint8_t MonitorPickUp = 10;

// The operator's module choice; stored in projects.
struct TModuleSelection {
    std::uint16_t MasterModule;
    std::uint16_t ActiveMask;
};

// The 7-byte identity a programmer unit reports about itself.
struct TProgrammerIdentity {
    std::uint32_t Word;
    std::uint16_t Half;
    std::uint8_t Byte;
    friend bool operator==(const TProgrammerIdentity&, const TProgrammerIdentity&) = default;
};

// Production counters: edited in the statistic dialog, stored in projects.
struct TProductionStatistics {
    std::uint32_t TargetCount;
    std::uint32_t CurrentCount;
    std::uint32_t MaximumFailures;
    std::uint32_t CurrentFailures;
    std::uint16_t AlarmEnable;
};

struct TSystemSettings {
    std::int32_t UsesConfigBitSet;
    std::int32_t HasConfiguration;
    const TConfigBitSet* ConfigBitSetEntry;
    const TConfigSet* ConfigSetEntry;
    std::uint8_t SavedActiveMask;
    std::int32_t FirstCycle;
    std::int32_t MassProductionRunning;
    std::int32_t ConcurrentMode;
    std::int32_t ProgrammingHalf;
    std::int32_t MassProductionLoopMode;
    std::int32_t InsertionTimerEnabled;
    std::int32_t ForceStartAll;
    std::uint8_t CycleModuleMask;
    std::uint8_t UsableModuleMask;
    std::uint8_t SocketState[ModuleCount];
    std::int16_t CurrentOperation;
    std::uint8_t CurrentModule;
    std::uint8_t ActiveModuleMask;
    std::uint8_t InactiveModuleMask;
    std::uint8_t ModuleStatus[ModuleCount];
    char DataFolder[PathTextSize];  // ends in "/" (empty: working folder)
    char LockFilePath[PathTextSize];
    char LastDataFolder[PathTextSize];
    char LastProjectFolder[PathTextSize];
    std::uint8_t ProgressModuleCodes[ModuleCount];
    std::uint8_t MonitorModuleCodes[ModuleCount];
    std::uint8_t ViewModuleCodes[ModuleCount];
    std::uint32_t SocketPinMasks[4];
    std::uint8_t InsertionStates[ModuleCount];
    std::uint8_t SocketSetting;
    TModuleSelection ModuleSelection;
    char ProgrammerSerial[ProgrammerSerialSize];
    TProgrammerIdentity ProgrammerIdentity;
    std::int32_t ConnectionResult;
    char SystemDescription[SystemDescriptionSize];
    std::int16_t PendingMessage;
    std::int16_t LinkErrorFlag;
    std::uint16_t ConfigurationCode;
    TProductionStatistics ProductionStatistics;

    // Returns the run-time fields to their start values; the module masks,
    // SocketState, ModuleSelection, the folders, the programmer identity and
    // the description keep theirs.
    void ResetRunSettings();
};

extern TSystemSettings SystemSettings;

// Puts SystemSettings back as it stands when the program starts, before
// InitSystemSettings found the folders.
void ResetSystemSettings();

// Fills SystemSettings for start-up (folders created, description built) and
// returns it. The program calls it once before its application object exists;
// tests call it again after pointing HOME somewhere else.
TSystemSettings& InitSystemSettings();
