#pragma once
// Little-endian reads and writes of the USB records and packets. Every USB
// layer builds and parses its bytes with these, never by overlaying structs.

#include <cstddef>
#include <cstdint>

namespace usbport {

inline std::uint16_t GetU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Standard requests and descriptor types the layers use.
inline constexpr std::uint8_t RequestGetDescriptor = 6;
inline constexpr std::uint8_t RequestGetInterface = 10;
inline constexpr std::uint8_t DescriptorDevice = 1;
inline constexpr std::uint8_t DescriptorConfiguration = 2;
inline constexpr std::uint8_t DescriptorString = 3;
inline constexpr std::uint8_t DescriptorInterface = 4;
inline constexpr std::uint8_t DescriptorEndpoint = 5;

}  // namespace usbport
