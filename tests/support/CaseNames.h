#pragma once
// Names for the cases of a parameterised table: the row's number and the row
// as GoogleTest prints it (give the row's struct a PrintTo), reduced to the
// letters, digits and underscores a case name may hold. The output then reads
// "Accepted/RadixSaveTable.ParsesOrRefuses/3_radix_16_ff" instead of ".../3".

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

namespace testsupport {

struct PrintedName {
    static constexpr std::size_t Longest = 60;

    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        std::string name = std::to_string(info.index) + "_";
        for (const char c : ::testing::PrintToString(info.param)) {
            if (name.size() >= Longest) break;
            if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                name += c;
            } else if (name.back() != '_') {
                name += '_';
            }
        }
        while (name.back() == '_') name.pop_back();
        return name;
    }
};

}  // namespace testsupport
