// Reading a number of minutes, checked against a plain reference for the decimal form.
#include "platform/time/intconv.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Parses the same bytes with TryStrToInt and with a plain decimal reader, and aborts when the two
// disagree on success or on the value. A failed read must also report a digitsRead that is not
// negative. Text that starts like hexadecimal is left out of the comparison, since the reference
// knows decimal only.
bool ReferenceDecimal(const std::string& text, std::int64_t& value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
        // One above INT32_MAX is let through so that "-2147483648" still reads; stopping here also
        // keeps value from overflowing on long runs of digits.
        if (value > 2147483648LL)
            return false;
    }
    if (negative)
        value = -value;
    return value >= INT32_MIN && value <= INT32_MAX;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const platform::IntConversion r = platform::TryStrToInt(text);
    if (!r.ok && r.digitsRead < 0)
        std::abort();
    const bool hex = !text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X' ||
                                       text.starts_with("0x") || text.starts_with("0X"));
    if (!hex) {
        std::int64_t expected = 0;
        const bool ok = ReferenceDecimal(text, expected);
        if (ok != r.ok || (ok && expected != r.value))
            std::abort();
    }
    return 0;
}
