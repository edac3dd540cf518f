/*
 * Checks how a text is split into words at a set of delimiter characters, and the trimming this
 * rests on. ScanWord reports through its reference arguments the word, its position and a status;
 * GetWord gives the word and boils the status down to a bool. The trimming functions change the
 * string they are given. An empty word can be a valid result, so callers have to go by the status
 * or the bool.
 */
#include "__Str/__Str.h"

#include <gtest/gtest.h>

using namespace Str;

namespace {

struct ScanCase {
    const char* text;
    // Counts from 1; 0 asks for the whole text, trimmed at both ends.
    std::uint8_t number;
    const char* word;
    // Counts from 1 in the trimmed text, at the start of the field before its own blanks are
    // dropped: in "A = B" the second word is "B", yet its position is 4. It is 0 when no word was
    // picked out.
    std::int32_t position;
    std::uint16_t status;
};

} // namespace

// Neighbouring delimiters act as one, so "EXIT" is word 2 of "JOB==EXIT"; blanks between two
// delimiters do make a word, though an empty one.
TEST(ScanWord, DelimitedByEquals)
{
    const ScanCase cases[] = {
        {"JOB=EXIT", 2, "EXIT", 5, WordFound},
        {"JOB=EXIT", 1, "JOB", 1, WordFound},
        {"JOB=EXIT", 3, "", 0, TextEnded},
        {"JOB==EXIT", 2, "EXIT", 6, WordFound},
        {"=A=B=", 2, "B", 3, WordFound},  // ends trimmed first; position counts in "A=B"
        {"A = B", 2, "B", 4, WordFound},  // blanks trimmed from the word only
        {"A=   =B", 2, "", 3, WordFound}, // a field of blanks is a word
        {"  =A=B=  ", 0, "A=B", 0, WordFound},
        {"   ", 0, "", 0, WordFound},
        {"", 1, "", 0, NothingLeft},
        {"   ", 1, "", 0, NothingLeft},
        {"===", 1, "", 0, NothingLeft},
        {"= = A", 1, "A", 2, WordFound}, // one trimming pass leaves "= A"
        {"JOB=", 2, "", 0, TextEnded},
        {"\tA\t", 1, "\tA\t", 1, WordFound}, // a tab is no blank
    };
    for (const auto& c : cases) {
        // Starting values that no case expects, so an output left unwritten shows up.
        std::int32_t position = -1;
        std::string word = "junk";
        std::uint16_t status = 99;
        ScanWord(MakeSet("="), c.text, c.number, position, word, status);
        EXPECT_EQ(word, c.word) << c.text << " #" << int(c.number);
        EXPECT_EQ(position, c.position) << c.text << " #" << int(c.number);
        EXPECT_EQ(status, c.status) << c.text << " #" << int(c.number);
    }
}

TEST(ScanWord, EmptySetMakesTheWholeTextOneWord)
{
    std::int32_t position = 0;
    std::string word;
    std::uint16_t status = 0;
    ScanWord(CharSet{}, "  a b  ", 1, position, word, status);
    EXPECT_EQ(word, "a b");
    EXPECT_EQ(status, WordFound);
    // The word still holds "a b" from the first call, so this also shows that a failed scan
    // empties it.
    ScanWord(CharSet{}, "a b", 2, position, word, status);
    EXPECT_EQ(word, "");
    EXPECT_EQ(status, TextEnded);
}

TEST(GetWord, ResultFollowsTheStatus)
{
    std::string word = "junk";
    EXPECT_TRUE(GetWord(MakeSet("="), "A=   =B", 2, word));
    EXPECT_EQ(word, "");
    // The trailing delimiter is trimmed away first, which leaves only one word.
    EXPECT_FALSE(GetWord(MakeSet("="), "JOB=", 2, word));
    EXPECT_EQ(word, "");
    EXPECT_FALSE(GetWord(MakeSet("="), "   ", 0, word)); // blanks only: no scan at all
    EXPECT_TRUE(GetWord(MakeSet("="), " DT= 17:00 ", 2, word));
    EXPECT_EQ(word, "17:00");
}

TEST(Trim, InPlaceAndOnlyAtTheEnds)
{
    std::string text = "  a b \t ";
    // Trimming stops at the tab, so the blank in front of it stays.
    TrimBlanks(text);
    EXPECT_EQ(text, "a b \t");
    text = "==a=b==";
    TrimSet(MakeSet("="), text);
    EXPECT_EQ(text, "a=b");
    text = "====";
    TrimLeftSet(MakeSet("="), text);
    EXPECT_EQ(text, "");
    const CharSet set = MakeSet("x");
    text = "xax";
    TrimRightSet(set, text);
    EXPECT_EQ(text, "xa");
    EXPECT_TRUE(set.test('x')); // the caller's set is a copy
}
