// The printer port through the Linux parallel-port driver, against a
// scripted driver: which driver calls each register access makes, in order,
// with the extended control register and the direction bit kept by the space.

#include <gtest/gtest.h>

#include <deque>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/PpdevPortSpace.h"

namespace {

using platform::portkit::PpdevDevice;
using platform::portkit::PpdevPortSpace;
using Calls = std::vector<std::string>;

// Records every call; reads answer from `replies` in order (0xFF when none).
class ScriptedDriver final : public PpdevDevice {
public:
    explicit ScriptedDriver(Calls& calls, std::deque<std::uint8_t>& replies) : calls_(calls), replies_(replies) {}

    bool WriteData(std::uint8_t value) override { return Log("WDATA", value); }
    bool ReadData(std::uint8_t& value) override { return Reply("RDATA", value); }
    bool ReadStatus(std::uint8_t& value) override { return Reply("RSTATUS", value); }
    bool WriteControl(std::uint8_t value) override { return Log("WCONTROL", value); }
    bool ReadControl(std::uint8_t& value) override { return Reply("RCONTROL", value); }
    bool SetDataReverse(bool reverse) override {
        calls_.push_back(reverse ? "DATADIR reverse" : "DATADIR forward");
        return true;
    }
    bool SetEppCycles(bool address) override {
        calls_.push_back(address ? "EPP address" : "EPP data");
        return true;
    }
    bool WriteEpp(std::uint8_t value) override { return Log("WEPP", value); }
    bool ReadEpp(std::uint8_t& value) override { return Reply("REPP", value); }

private:
    bool Log(const char* call, std::uint8_t value) {
        char text[32];
        std::snprintf(text, sizeof text, "%s %02X", call, value);
        calls_.push_back(text);
        return true;
    }
    bool Reply(const char* call, std::uint8_t& value) {
        value = 0xFF;
        if (!replies_.empty()) {
            value = replies_.front();
            replies_.pop_front();
        }
        char text[32];
        std::snprintf(text, sizeof text, "%s -> %02X", call, value);
        calls_.push_back(text);
        return true;
    }
    Calls& calls_;
    std::deque<std::uint8_t>& replies_;
};

constexpr std::uint16_t Base = 0x378;

class PpdevScriptedPort : public ::testing::Test {
protected:
    Calls calls;
    std::deque<std::uint8_t> replies;
    PpdevPortSpace space{std::make_unique<ScriptedDriver>(calls, replies), Base};

    void Write(std::uint16_t offset, std::uint8_t value) { ASSERT_TRUE(space.Write(Base + offset, value)); }
    std::uint8_t Read(std::uint16_t offset) {
        std::uint8_t value = 0;
        EXPECT_TRUE(space.Read(Base + offset, value));
        return value;
    }
};

TEST_F(PpdevScriptedPort, ServesTheFiveRegistersAndTheEcrOnly) {
    EXPECT_TRUE(space.Serves(Base, 3));
    EXPECT_TRUE(space.Serves(Base, 5));
    EXPECT_TRUE(space.Serves(Base + 0x402, 1));
    EXPECT_FALSE(space.Serves(Base, 6));
    EXPECT_FALSE(space.Serves(Base - 1, 1));
    EXPECT_FALSE(space.Serves(Base + 0x403, 1));
    std::uint8_t value = 0;
    EXPECT_FALSE(space.Read(Base + 5, value));
    EXPECT_EQ(value, 0xFF);
    EXPECT_FALSE(space.Write(0x278, 0));
    EXPECT_TRUE(calls.empty());
}

// What the link does to save the port at registration, find the port's mode
// and give the registers back: the ECR lives in the space, the direction bit
// becomes the driver's data direction outside standard mode.
TEST_F(PpdevScriptedPort, ModeDetectionSequenceReachesTheDriverInOrder) {
    replies = {0x0C, 0x4C, 0xA5, 0x55, 0x5A, 0x0C};
    EXPECT_EQ(Read(2), 0x0C);  // saved control: lines as the driver has them
    EXPECT_EQ(Read(0x402), PpdevPortSpace::InitialEcr);

    Write(0x402, 0x94);  // EPP
    Write(2, 0xC4);
    Write(3, 0x4C);
    Write(4, 0x55);
    EXPECT_EQ(Read(4), 0x4C);
    EXPECT_EQ(Read(1), 0xA5);
    Write(1, 0x01);  // EPP time-out clear: the driver does it itself

    Write(0x402, 0x35);  // PS/2
    Write(2, 0xE4);      // direction bit set: read from the peripheral
    Write(2, 0xE6);
    EXPECT_EQ(Read(0), 0x55);
    Write(2, 0xC4);  // forward again
    Write(0, 0xAA);

    Write(0x402, 0x35);
    Write(2, 0xE4);
    Write(0x402, 0x14);  // standard: the data lines are driven again
    Write(2, 0x24);      // and stay driven whatever the direction bit says
    EXPECT_EQ(Read(0), 0x5A);
    EXPECT_EQ(Read(2), 0x2C);  // bits 4-7 as written, 0-3 from the lines
    EXPECT_EQ(Read(0x402), 0x14);

    const Calls expected = {
        "RCONTROL -> 0C",
        "WCONTROL 04",
        "EPP address",
        "WEPP 4C",
        "EPP data",
        "WEPP 55",
        "EPP data",
        "REPP -> 4C",
        "RSTATUS -> A5",
        "DATADIR reverse",
        "WCONTROL 04",
        "WCONTROL 06",
        "RDATA -> 55",
        "DATADIR forward",
        "WCONTROL 04",
        "WDATA AA",
        "DATADIR reverse",
        "WCONTROL 04",
        "DATADIR forward",
        "WCONTROL 04",
        "RDATA -> 5A",
        "RCONTROL -> 0C",
    };
    EXPECT_EQ(calls, expected);
}

}  // namespace
