/*
 * Reads a device definition and the records it names from a family file and puts their contents
 * into the runtime. LoadDeviceDefinition sets the current family file, fetches the definition and
 * hands it to LoadDependents, which fetches the pin code, the family code and a logic device's POF
 * core before it changes the pin map or the kernel's tables. FetchRecord does the class check and
 * the error report for these reads. The functions share RuntimeData, RuntimeTables and
 * SystemSettings, so the current file and the current kernel have to be in place before records
 * are fetched and translated.
 */
#include "runtime/DeviceLoading.h"

#include <span>
#include <string>

#include "foundation/CoreServices.h"
#include "foundation/ResourceFile.h"
#include "foundation/SystemSettings.h"
#include "runtime/Kernel.h"
#include "runtime/Translator.h"
#include "tables/ConfigSets.h"

namespace {

// Mask pairs of SystemSettings.SocketPinMasks: the first mask of a pair holds
// socket pins 0 to 23, the second 24 to 47.
constexpr int MaskPairA = 0;  // pin group 0
constexpr int MaskPairB = 1;  // positions outside the package, pin groups 1 and 2
constexpr int MaskHalfPins = 24;

// Pair 1 with socket pin 30 gives mask 1 * 2 + 1 = 3 and bit 30 % 24 = 6. Bits are only added, so
// the masks must be zeroed before a new map is built.
void SetMaskBit(int pair, int socketPin) {
    const int mask = pair * 2 + (socketPin >= MaskHalfPins ? 1 : 0);
    SystemSettings.SocketPinMasks[mask] |= 1u << (socketPin % MaskHalfPins);
}

void RefuseRecord(const std::string& key) {
    ShowErrorBox("The family record '%s' is missing or damaged !", key.c_str());
}

// The record under the key when it is there and of the wanted class;
// otherwise the one error for the load and null.
template <class T>
RecordPtr<T> FetchRecord(ResourceKind kind, int code) {
    const std::string key = ResourceKey(kind, code);
    TResourceFile* file = RuntimeData.CurrentFamilyFile;
    TStreamable* object = file != nullptr ? file->Get(key) : nullptr;
    // The cast gives null for an absent record as well as for one of another class, so one test
    // covers both. An object of the wrong class is still owned here and has to be destroyed.
    T* record = dynamic_cast<T*>(object);
    if (record == nullptr) {
        DestroyStreamable(object);
        RefuseRecord(key);
        return {};
    }
    return RecordPtr<T>(record);
}

bool PinCodeFitsSocket(const TPinCode& pinCode) {
    if (pinCode.packagePinCount > SocketPinCount) return false;
    const int offset = pinCode.SocketOffset();
    // Package pins count from 0: with an offset of 4, pin 43 lands on socket pin 47 and fits,
    // while pin 44 does not.
    auto inside = [&](int packagePin) { return packagePin + offset < SocketPinCount; };
    for (const PinCodeGroup& group : pinCode.groups) {
        // BuildSocketPinMap copies the pins into the kernel's group without a bound of its own and
        // relies on this limit.
        if (group.pins.size() > PinGroupCapacity) return false;
        for (std::uint8_t pin : group.pins) {
            if (!inside(pin)) return false;
        }
    }
    for (const PinCodePair& pair : pinCode.pairs) {
        if (!inside(pair.pin)) return false;
    }
    return true;
}

// The kernel's parameter table must never point into a family code record
// that is about to be freed.
void UnbindParameters(const TFamCode& famCode) {
    if (RuntimeTables == nullptr) return;
    // Entries are compared by address, so parameters bound from other records stay in the table.
    for (ParameterObject*& entry : RuntimeTables->ParameterTable) {
        for (const ParameterObject& parameter : famCode.parameters) {
            if (entry == &parameter) entry = nullptr;
        }
    }
}

bool LoadFamilyCodeRecord(TFamCode& famCode, int familyCodeKey) {
    if (RuntimeTables == nullptr) {
        RefuseRecord(ResourceKey(KindFamCode, familyCodeKey));
        return false;
    }
    // Every wave code first: a missing one refuses the load before the
    // kernel's tables take anything from this record.
    for (FamilyWaveItem& item : famCode.waves) {
        // An item that already holds its wave code is not read again.
        if (item.waveCode) continue;
        item.waveCode = FetchRecord<TWaveCode>(KindWaveCode, item.waveCodeKey);
        if (!item.waveCode) return false;
    }

    for (ParameterObject& parameter : famCode.parameters) {
        // Parameters bound before the failing one may already be in the table. They are taken out
        // here because the caller frees the record after a refusal.
        if (!BindParameterItem(parameter, RuntimeTables->ParameterTable)) {
            UnbindParameters(famCode);
            RefuseRecord(ResourceKey(KindFamCode, familyCodeKey));
            return false;
        }
    }

    for (const FamilyWaveItem& item : famCode.waves) {
        TranslateWaveCode(static_cast<std::int16_t>(item.routineRow), item.waveCode->bytes,
                          static_cast<std::int32_t>(item.waveCode->rawFlag));
    }

    // A family code without an option block leaves the header's options as they were.
    if (famCode.block && RuntimeData.Header != nullptr) {
        RuntimeData.Header->Options = DeviceOptionPart::Parse(*famCode.block);
    }

    // A code of 0 leaves the configuration as the device change reset it.
    if (famCode.configurationCode != 0) {
        // Descriptors and block come from one selection and are replaced together, so that they
        // keep describing each other.
        TMappedConfiguration configuration = SelectConfiguration(famCode.configurationCode);
        RuntimeData.ConfigDescriptors = std::move(configuration.Descriptors);
        RuntimeData.ConfigBlock = std::move(configuration.Block);
    }
    return true;
}

}  // namespace

TStreamable* GetFamilyRecord(int kindPosition, int code) {
    // The range is tested before the cast, so no key is built from a position outside the record
    // kinds.
    if (kindPosition < 0 || kindPosition > KindX || RuntimeData.CurrentFamilyFile == nullptr) return nullptr;
    return RuntimeData.CurrentFamilyFile->Get(ResourceKey(static_cast<ResourceKind>(kindPosition), code));
}

bool BuildSocketPinMap(const TPinCode& pinCode) {
    // This runs before the first write, so a refused pin code leaves the old map and masks intact,
    // and the unchecked indexing below depends on it.
    if (!PinCodeFitsSocket(pinCode)) return false;
    const int offset = pinCode.SocketOffset();

    for (std::uint32_t& mask : SystemSettings.SocketPinMasks) mask = 0;
    // An offset of 4 marks socket pins 0 to 3 and 47 down to 44, the two ends the package leaves
    // free.
    for (int pin = 0; pin < offset; ++pin) {
        SetMaskBit(MaskPairB, pin);
        SetMaskBit(MaskPairB, SocketPinCount - 1 - pin);
    }

    int roleZeroPin = -1;
    for (const PinCodePair& pair : pinCode.pairs) {
        if (std::uint8_t* role = PinRole(pair.role)) *role = static_cast<std::uint8_t>(pair.pin + offset);
        if (pair.role == 0) roleZeroPin = pair.pin;
    }
    // This is the package pin of role 0 counted from 1, without the socket offset: pin 7 gives 8.
    // Without a role 0 pair the initial -1 gives 0, and with several the last one counts.
    SystemSettings.SocketSetting = static_cast<std::uint8_t>(roleZeroPin + 1);

    for (const PinCodeGroup& group : pinCode.groups) {
        PinGroup* target = PinGroupAt(group.id);
        // The group is emptied first so that pins of a longer earlier group do not remain behind
        // the new count.
        if (target != nullptr) {
            *target = PinGroup{};
            target->Count = static_cast<std::uint8_t>(group.pins.size());
        }
        for (std::size_t k = 0; k < group.pins.size(); ++k) {
            const int socketPin = group.pins[k] + offset;
            if (target != nullptr) target->Pins[k] = static_cast<std::uint8_t>(socketPin);
            // The masks depend on the group's id alone and are set even when the kernel has no
            // place for the group.
            if (group.id == 0) SetMaskBit(MaskPairA, socketPin);
            if (group.id == 1 || group.id == 2) SetMaskBit(MaskPairB, socketPin);
        }
    }
    return true;
}

bool LoadFamilyCode(TFamCode& famCode, std::uint16_t familyCodeKey) {
    return LoadFamilyCodeRecord(famCode, familyCodeKey);
}

bool LoadDependents(TDev& device) {
    // Everything the definition names is read and checked before anything
    // of it goes into the runtime.
    RecordPtr<TPinCode> pinCode = FetchRecord<TPinCode>(KindPinCode, device.pinCodeKey);
    if (!pinCode) return false;
    if (!PinCodeFitsSocket(*pinCode)) {
        RefuseRecord(ResourceKey(KindPinCode, device.pinCodeKey));
        return false;
    }
    RecordPtr<TFamCode> famCode = FetchRecord<TFamCode>(KindFamCode, device.familyCodeKey);
    if (!famCode) return false;
    // For a device that is not a TPofDev the cast gives null, and both POF steps are skipped.
    auto* pofDevice = dynamic_cast<TPofDev*>(&device);
    RecordPtr<TObject> pofCore;
    if (pofDevice != nullptr) {
        pofCore = FetchRecord<TObject>(KindPofCore, pofDevice->pofCoreKey);
        if (!pofCore) return false;
    }

    // The result needs no test because the same fit check has already passed above.
    BuildSocketPinMap(*pinCode);
    device.pinCode = std::move(pinCode);
    if (!LoadFamilyCodeRecord(*famCode, device.familyCodeKey)) return false;
    // The kernel's parameter table now points into this record, so the definition must keep it
    // alive. The move passes on ownership and leaves the record at its address.
    device.famCode = std::move(famCode);
    if (pofDevice != nullptr) pofDevice->pofCoreCode = std::move(pofCore);
    return true;
}

bool LoadDeviceDefinition(TKernel& kernel, std::uint16_t deviceCode, TResourceFile& familyFile) {
    // Cleared first because a family code with configuration code 0 sets neither pointer, and the
    // previous device's configuration would otherwise remain.
    RuntimeData.ConfigDescriptors.reset();
    RuntimeData.ConfigBlock.reset();
    RuntimeData.CurrentFamilyFile = &familyFile;
    // The translator and the pin map fill the current kernel's tables.
    if (!kernel.IsCurrent()) return false;

    RecordPtr<TDev> device = FetchRecord<TDev>(KindDevice, deviceCode);
    if (!device) return false;
    if (!LoadDependents(*device)) return false;
    kernel.definition = std::move(device);
    RuntimeData.BVarNames.reset(familyFile.Get<TBVarName>("BVarName"));
    return true;
}
