// The parts of the sample world's test and logic families, as the simulated
// sockets hold them; their sizes and codes match the sample devices.
#include "sim/SimulationFile.h"

namespace sim {

ChipModel SampleSramModel() { return ChipModel{"OV62C64", 0x5A, 0x62, 0x2000, 0}; }

ChipModel SampleDramModel() { return ChipModel{"OV41C128", 0x5A, 0x41, 0x4000, 0}; }

ChipModel SamplePagedModel() { return ChipModel{"OV62P128", 0x5A, 0x63, 0x4000, 0}; }

ChipModel SampleLogicModel() {
    ChipModel model{"OV74F00", 0x5A, 0x74, 0x40, 0};
    model.Kind = ChipKind::Logic;
    return model;
}

ChipModel SamplePldModel() { return ChipModel{"OV22V10P", 0x5A, 0xC2, 0x100, 0}; }

ChipModel SampleExtraModel() { return ChipModel{"OV28X064", 0x5A, 0x8E, 0x2000, 0x2000}; }

std::vector<ChipModel> KnownChipModels() {
    return {SampleFlashModel(), SampleOtpModel(),   SampleSramModel(), SampleDramModel(),
            SamplePagedModel(), SampleLogicModel(), SamplePldModel(),  SampleExtraModel()};
}

}  // namespace sim
