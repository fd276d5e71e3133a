/*
 * Fills the two message tables; the position of a text is its index, so entries stay in place and
 * entry 0 is an empty text in both.
 */
#include "runtime/RuntimeTexts.h"

const char* const RuntimeMessageTexts[RuntimeMessageCount] = {
    "",
    "Please wait 58sec more after the programming progress reach to 100% !",
    // One text over two lines: the parentheses say so.
    ("Warning: Because the device's highest program memory space \nis not blank, so this location will not be "
     "programmed."),
    "PreErase ...",
    "Erasing ...",
    "Check Point A Reached !",
    "Check Point B Reached !",
    "Check Point C Reached !",
    "Check Point D Reached !",
    "Check Point E Reached !",
    "Protection function has been !",
    "The READ function for this chip only read the Configuration !",
};

// Entry 2 carries a %x conversion, so whoever formats it has to pass one integer argument. A row
// left out at the end would become a null pointer.
const char* const SystemMessageTexts[SystemMessageCount] = {
    "",
    "Orbelin-Vantu not found, do you want to retry ?",
    "Over current detected on module %x !",
    "Unknown run time instruction reached !",
    "Function code has not been initialized yet !",
    "Manufacturer's code unmatched !",
    "Device code unmatched !",
    "The device has been secured !",
};
