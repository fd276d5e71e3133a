// The unit's world: the chips in its sockets, which modules are fitted, and
// the faults a simulation plants in them.

#include <algorithm>

#include "sim/ProgrammerCore.h"

namespace sim {

void ProgrammerCore::InsertChip(int module, Chip chip) {
    if (!Valid(module)) return;
    Hand& hand = hands_.at[static_cast<std::size_t>(module)];
    hand.stock = chip.Model();
    hand.stock_protected = chip.Protected();
    PlaceChip(module, std::move(chip));
}

// Whoever puts a chip in or takes it out, the hand there has nothing left to do.
void ProgrammerCore::PlaceChip(int module, Chip chip) {
    Module& m = modules_[module];
    m.chip = std::make_unique<Chip>(std::move(chip));
    m.used = false;
    m.poor_contact = false;
    hands_.at[static_cast<std::size_t>(module)].step = Hand::Step::Away;
    hands_.moving = static_cast<std::uint8_t>(hands_.moving & ~(1u << module));
}

void ProgrammerCore::RemoveChip(int module) {
    if (!Valid(module)) return;
    Module& m = modules_[module];
    m.chip.reset();
    m.used = false;
    m.poor_contact = false;
    hands_.at[static_cast<std::size_t>(module)].step = Hand::Step::Away;
    hands_.moving = static_cast<std::uint8_t>(hands_.moving & ~(1u << module));
}

void ProgrammerCore::FitChip(int module, Chip chip) {
    if (!Valid(module)) return;
    if (plan_.AbsentChips & (1u << module)) {
        RemoveChip(module);
        return;
    }
    InsertChip(module, std::move(chip));
    ApplyChipFaults(module);
}

// The standing faults that belong to the chip in the socket rather than to
// the unit: the chip a fault puts there instead, how it sits and draws
// current, its codes, its cells and lines.
void ProgrammerCore::ApplyChipFaults(int module) {
    const FaultPlan& plan = plan_;
    for (const auto& wrong : plan.WrongChips) {
        if (wrong.Module != module) continue;
        Chip other(wrong.Model);
        other.SetProtected(modules_[module].chip && modules_[module].chip->Protected());
        PlaceChip(module, std::move(other));
    }
    Chip* chip = ChipAt(module);
    if (!chip) return;
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << module);
    if (plan.OverCurrentModules & bit) chip->SetOverCurrent(true);
    if (plan.PoorContactModules & bit) modules_[module].poor_contact = true;
    for (const auto& id : plan.WrongIdentifications)
        if (id.Module == module) chip->SetIdentification(id.Manufacturer, id.Device);
    for (const auto& cell : plan.NotBlank)
        if (cell.Module == module) chip->Preload(cell.Address, {cell.Value});
    for (const auto& cell : plan.Defects)
        if (cell.Module == module) chip->SetDefect(cell.Address, cell.Value);
    for (const auto& stuck : plan.StuckRamBits)
        if (stuck.Module == module) chip->SetStuckBits(stuck.Address, stuck.Mask, stuck.Level);
    for (const auto& line : plan.StuckAddressLines)
        if (line.Module == module) chip->SetAddressLineStuck(line.Line, line.High);
    for (const auto& output : plan.StuckOutputs)
        if (output.Module == module) chip->SetStuckOutput(output.Line, output.High);
}

Chip* ProgrammerCore::ChipAt(int module) {
    return Valid(module) ? modules_[module].chip.get() : nullptr;
}

void ProgrammerCore::SetModulePresent(int module, bool present) {
    if (Valid(module)) modules_[module].present = present;
}

bool ProgrammerCore::ModulePresent(int module) const {
    return Valid(module) && modules_[module].present;
}

void ProgrammerCore::Inject(const FaultPlan& plan) {
    plan_ = plan;
    exchanges_ = 0;
    silent_since_us_.reset();
    // The failures as the block loops look them up: a mask of whole modules
    // and each module's failing units in order.
    failing_modules_ = 0;
    for (auto& units : failing_units_) units.clear();
    for (const auto& failure : plan.ModuleFailures) {
        if (!Valid(failure.Module)) continue;
        if (failure.Unit)
            failing_units_[static_cast<std::size_t>(failure.Module)].push_back(*failure.Unit);
        else
            failing_modules_ = static_cast<std::uint8_t>(failing_modules_ | (1u << failure.Module));
    }
    for (auto& units : failing_units_) std::sort(units.begin(), units.end());
    for (int m = 0; m < SimModuleCount; ++m) {
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << m);
        if (plan.AbsentModules & bit) modules_[m].present = false;
        if (plan.AbsentChips & bit) RemoveChip(m);
        ApplyChipFaults(m);
    }
    for (auto& module : modules_) module.pins.ClearFaults();
    for (const auto& fault : plan.PinFaults) {
        if (!Valid(fault.Module)) continue;
        PinDrivers& pins = modules_[fault.Module].pins;
        if (fault.Fault == FaultPlan::PinFault::Kind::Open)
            pins.SetOpen(fault.Pin, true);
        else
            pins.SetShorted(fault.Pin, true);
    }
}

}  // namespace sim
