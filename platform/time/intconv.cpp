/*
 * Reads a 32-bit integer, choosing hexadecimal or decimal by the prefix. Both readers stop at the
 * first character that does not fit, and succeed only if they read at least one digit and reached
 * the end.
 */
#include "platform/time/intconv.h"

#include <cstdint>

namespace platform {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

IntConversion ReadHex(std::string_view digits)
{
    IntConversion r;
    std::uint32_t value = 0;
    int significant = 0;
    std::size_t i = 0;
    for (; i < digits.size(); ++i) {
        const int d = HexDigit(digits[i]);
        if (d < 0)
            break;
        // Leading zeros do not count towards the eight digits that fit in 32 bits, so "$000000001"
        // is still 1.
        if (significant > 0 || d != 0)
            ++significant;
        if (significant > 8)
            break;
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    // "$FFFFFFFF" gives -1, while a bare "$" fails. On failure the top bit is masked off, which
    // keeps digitsRead from being negative.
    r.ok = i > 0 && i == digits.size();
    if (r.ok)
        r.value = static_cast<std::int32_t>(value);
    else
        r.digitsRead = static_cast<std::int32_t>(value & 0x7fffffffU);
    return r;
}

} // namespace

IntConversion TryStrToInt(std::string_view text)
{
    if (text.starts_with("0x") || text.starts_with("0X"))
        return ReadHex(text.substr(2));
    if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X'))
        return ReadHex(text.substr(1));

    IntConversion r;
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t firstDigit = i;
    std::int64_t value = 0;
    // The negative side reaches one further; digitsRead has no sign, so "-2147483648x" is clamped
    // to 2147483647 below.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const std::int64_t next = value * 10 + (text[i] - '0');
        if (next > limit)
            break;
        value = next;
    }
    r.ok = i > firstDigit && i == text.size();
    if (r.ok)
        r.value = static_cast<std::int32_t>(negative ? -value : value);
    else
        r.digitsRead = static_cast<std::int32_t>(value > 2147483647LL ? 2147483647LL : value);
    return r;
}

} // namespace platform
