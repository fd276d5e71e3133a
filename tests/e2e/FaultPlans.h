#pragma once
// Fault plans the end-to-end tables inject, one fault each.

#include <cstdint>
#include <optional>

#include "sim/FaultPlan.h"

namespace e2e {

// The module fails every check of that unit.
inline sim::FaultPlan FailAt(int module, std::uint32_t unit) {
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({module, unit});
    return plan;
}
inline sim::FaultPlan FailEverything(int module) {
    sim::FaultPlan plan;
    plan.ModuleFailures.push_back({module, std::nullopt});
    return plan;
}
inline sim::FaultPlan StuckCell(int module, std::uint32_t address, std::uint8_t value) {
    sim::FaultPlan plan;
    plan.Defects.push_back({module, address, value});
    return plan;
}
// The chip comes with the cell programmed to 0.
inline sim::FaultPlan NotBlank(int module, std::uint32_t address) {
    sim::FaultPlan plan;
    plan.NotBlank.push_back({module, address, 0x00});
    return plan;
}

}  // namespace e2e
