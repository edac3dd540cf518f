/*
 * Trims byte strings in place and picks the n-th word out of a delimited text. The trimmers rest
 * on two loops that remove characters of a set from one end. ScanWord trims and walks its own copy
 * of the text, and GetWord reduces the resulting status to yes or no.
 */
#include "__Str/__Str.h"

namespace Str {

namespace {
// The cast keeps bytes above 127 from turning into negative, out-of-range indices where char is
// signed.
bool IsIn(const CharSet& set, char c)
{
    return set.test(static_cast<unsigned char>(c));
}
} // namespace

CharSet MakeSet(std::string_view chars)
{
    CharSet set;
    for (char c : chars)
        set.set(static_cast<unsigned char>(c));
    return set;
}

void TrimRightSet(CharSet set, std::string& text)
{
    while (!text.empty() && IsIn(set, text.back()))
        text.pop_back();
}

void TrimLeftSet(CharSet set, std::string& text)
{
    std::size_t n = 0;
    while (n < text.size() && IsIn(set, text[n]))
        ++n;
    text.erase(0, n);
}

void TrimSet(CharSet set, std::string& text)
{
    TrimRightSet(set, text);
    TrimLeftSet(set, text);
}

void TrimRightBlanks(std::string& text)
{
    TrimRightSet(MakeSet(" "), text);
}
void TrimLeftBlanks(std::string& text)
{
    TrimLeftSet(MakeSet(" "), text);
}

void TrimBlanks(std::string& text)
{
    TrimRightBlanks(text);
    TrimLeftBlanks(text);
}

void ScanWord(CharSet delimiters, std::string text, std::uint8_t number, std::int32_t& position,
              std::string& word, std::uint16_t& status)
{
    position = 0;
    // One pass only: blanks and delimiters that alternate at the ends can survive it.
    std::string& w = text;
    TrimBlanks(w);
    TrimSet(delimiters, w);
    TrimBlanks(w);
    word.clear();

    if (number == 0) {
        word = w;
        status = WordFound;
    } else if (w.empty()) {
        status = NothingLeft;
    } else {
        int count = 0;
        std::size_t i = 0;
        bool done = false;
        while (!done) {
            std::string field;
            while (i < w.size() && !IsIn(delimiters, w[i])) {
                if (position == 0)
                    position = static_cast<std::int32_t>(i + 1);
                field += w[i++];
            }
            if (i < w.size()) {
                ++i; // the delimiter that ends the field
            } else {
                // Provisional: if this last field is the one asked for, WordFound replaces it
                // below.
                status = TextEnded;
                done = true;
            }
            // Empty fields are not counted, so in "A==B" word 2 is "B", with position 4 counted
            // from 1 in the trimmed text.
            if (!field.empty()) {
                if (++count != number) {
                    position = 0;
                } else {
                    word = field;
                    status = WordFound;
                    done = true;
                }
            }
        }
    }
    TrimBlanks(word);
}

bool GetWord(CharSet delimiters, std::string text, std::uint8_t number, std::string& word)
{
    word.clear();
    TrimBlanks(text);
    // Blank text fails here even for number 0, which ScanWord alone would report as found.
    if (text.empty())
        return false;
    std::int32_t position = 0;
    std::uint16_t status = 0;
    ScanWord(delimiters, text, number, position, word, status);
    return status == WordFound;
}

} // namespace Str
