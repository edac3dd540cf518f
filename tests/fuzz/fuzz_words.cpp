// Word scanning and trimming with any delimiter set, word number and text.
// Input: word number, count of delimiters (low 3 bits), the delimiters, then the text.
#include "__Str/__Str.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t number = data[0];
    // The low 3 bits ask for 0 to 7 delimiters, cut to what follows the two leading bytes: with 5
    // bytes and data[1] = 6, count is 3 and the text is empty.
    const std::size_t count = std::min<std::size_t>(data[1] & 7U, size - 2);
    const Str::CharSet set = Str::MakeSet({reinterpret_cast<const char*>(data) + 2, count});
    const std::string text(reinterpret_cast<const char*>(data) + 2 + count, size - 2 - count);

    // -1 fails the position check below, so a ScanWord that left it untouched would abort.
    std::int32_t position = -1;
    std::string word;
    std::uint16_t status = 99;
    Str::ScanWord(set, text, number, position, word, status);
    if (status != Str::WordFound && status != Str::TextEnded && status != Str::NothingLeft)
        std::abort();
    if (!word.empty() && status != Str::WordFound)
        std::abort();
    // The position may equal text.size(), one past the last character, but word number 0 has to
    // leave it at 0.
    if (position < 0 || static_cast<std::size_t>(position) > text.size() || (number == 0 && position != 0))
        std::abort();
    if (!word.empty() && (word.front() == ' ' || word.back() == ' '))
        std::abort();

    std::string got;
    const bool found = Str::GetWord(set, text, number, got);
    if (!found && !got.empty())
        std::abort();

    std::string trimmed = text;
    Str::TrimSet(set, trimmed);
    // The cast keeps a byte above 127 from turning into a negative char and then a huge index into
    // the set.
    if (!trimmed.empty() && (set.test(static_cast<unsigned char>(trimmed.front())) ||
                             set.test(static_cast<unsigned char>(trimmed.back()))))
        std::abort();
    return 0;
}
