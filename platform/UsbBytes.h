#pragma once
// Little-endian reads and writes of the USB records and packets. Every USB
// layer builds and parses its bytes with these, never by overlaying structs.

#include <cstddef>
#include <cstdint>

#include "platform/ByteOrder.h"

namespace usbport {

// The USB layers' names for the shared little-endian helpers.
inline constexpr auto GetU16 = &platform::GetLe16;
inline constexpr auto GetU32 = &platform::GetLe32;
inline constexpr auto PutU16 = &platform::PutLe16;
inline constexpr auto PutU32 = &platform::PutLe32;

// Standard requests and descriptor types the layers use.
inline constexpr std::uint8_t RequestGetDescriptor = 6;
inline constexpr std::uint8_t RequestGetInterface = 10;
inline constexpr std::uint8_t DescriptorDevice = 1;
inline constexpr std::uint8_t DescriptorConfiguration = 2;
inline constexpr std::uint8_t DescriptorString = 3;
inline constexpr std::uint8_t DescriptorInterface = 4;
inline constexpr std::uint8_t DescriptorEndpoint = 5;

}  // namespace usbport
