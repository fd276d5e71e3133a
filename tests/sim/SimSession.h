#pragma once
// A simulated programmer behind a SimLink installed as the one link object,
// on the virtual clock with the fake shell. The helpers send what the
// system's own routines send, byte for byte, so a test reads like a session.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SystemSettings.h"
#include "link/CDrvBase.h"
#include "link/LinkBlocks.h"
#include "link/ProgrammerCommands.h"
#include "sim/ProgrammerCore.h"
#include "sim/SimLink.h"
#include "tests/support/CoreFixture.h"

namespace simtest {

class SimSession : public testsupport::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        ProgrammerLink = &link;
    }
    void TearDown() override {
        ProgrammerLink = nullptr;
        CoreFixture::TearDown();
    }

    // A blank default chip in every socket of the mask.
    void FillSockets(std::uint8_t mask) {
        for (int m = 0; m < sim::SimModuleCount; ++m)
            if (mask & (1u << m)) core.InsertChip(m, sim::Chip());
    }

    // CmdDownloadItem with its header and body, as DownloadItem sends them.
    int DownloadItem(std::uint16_t id, const std::vector<std::uint8_t>& body) {
        DownloadItemHeader header;
        header.ItemId = id;
        header.BodyLength = static_cast<std::uint16_t>(body.size());
        const auto head = header.Bytes();
        if (!link.SendCommand(CmdDownloadItem)) return 0;
        if (!link.BlockWrite(head.data(), static_cast<std::int16_t>(head.size()))) return 0;
        return link.BlockWrite(body.data(), static_cast<std::int16_t>(body.size()));
    }
    int WriteProgrammerByte(std::uint16_t id, std::uint8_t value) { return DownloadItem(id, {value}); }

    int SetMode(std::uint8_t mode) { return link.SendCommand3(CmdSetModuleMode, GuardByte1, GuardByte2, mode); }
    int SetStream(sim::StreamMode mode) { return SetMode(static_cast<std::uint8_t>(mode)); }

    int SetAddress(std::uint32_t unit) {
        int ok = link.SendCommand(sim::DialectSetAddress);
        for (int i = 0; i < 4; ++i) ok = link.SendData(static_cast<std::uint8_t>(unit >> (8 * i))) && ok;
        return ok;
    }

    // A dialect command that answers with the latched module status byte.
    std::uint8_t ChipStatus(std::uint8_t cmd) {
        std::uint8_t status = 0xEE;
        EXPECT_EQ(link.CommandRead(cmd, &status), 1);
        return status;
    }

    sim::ProgrammerCore core;
    sim::SimLink link{core};
};

}  // namespace simtest
