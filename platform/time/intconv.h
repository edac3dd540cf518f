#pragma once
// Reading a 32-bit signed integer from text: an optional sign and decimal digits, or hexadecimal
// after "$", "x", "X", "0x" or "0X" (no sign, at most eight significant digits, two's complement).
#include <cstdint>
#include <string_view>

namespace platform {

struct IntConversion {
    bool ok = false;
    std::int32_t value = 0;
    // On failure: the value of the digits read before the first character that does not fit,
    // without the sign (0 when the first character already fails).
    std::int32_t digitsRead = 0;
};

IntConversion TryStrToInt(std::string_view text);

} // namespace platform
