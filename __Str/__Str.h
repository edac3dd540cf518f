#pragma once
// Text routines on byte strings: trimming blanks or the characters of a set, and picking the
// n-th word of a text split at a set of delimiters. A blank is byte 32 only; bytes compare by value.
#include <bitset>
#include <cstdint>
#include <string>

namespace Str {

using CharSet = std::bitset<256>;

CharSet MakeSet(std::string_view chars);

void TrimRightSet(CharSet set, std::string& text);
void TrimLeftSet(CharSet set, std::string& text);
void TrimSet(CharSet set, std::string& text);
void TrimRightBlanks(std::string& text);
void TrimLeftBlanks(std::string& text);
void TrimBlanks(std::string& text);

// Status of a word search.
constexpr std::uint16_t WordFound = 0;
constexpr std::uint16_t TextEnded = 4;
constexpr std::uint16_t NothingLeft = 6;

void ScanWord(CharSet delimiters, std::string text, std::uint8_t number, std::int32_t& position,
              std::string& word, std::uint16_t& status);
bool GetWord(CharSet delimiters, std::string text, std::uint8_t number, std::string& word);

} // namespace Str
