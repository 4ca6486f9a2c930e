/*
 * Checks how read_written_forms turns dates, clock times and abbreviations inside running text
 * into spoken words. The tables hold whole input and output strings, so the text around a form is
 * checked along with the form itself. Every row runs under both DateOrder values: the date table
 * has one expected reading for each order, while the second table has a single reading that both
 * orders must give. Expectations do not stop the loop, and each prints its input, so one run shows
 * all the failing rows.
 */
#include <gtest/gtest.h>

#include "tts/internal/speech_notation/written_forms.h"

namespace written_forms_test {

using tts::speech_notation::DateOrder;
using tts::speech_notation::read_written_forms;

// The order sets the wording as well as the month: 25/12/2024 is the same day in both columns, but
// only the day_first text says "the ... of".
struct Case {
    const char* text;
    const char* month_first;  // the American reading
    const char* day_first;    // the British reading
};

TEST(WrittenForms, DatesWithTwoSlashes) {
    // Rows with three equal columns must come back untouched: February has no 31st, 13/13 leaves
    // no month, 0 is no month or day, 24 is no four-digit year, and 112 has a digit too many.
    const Case cases[] = {
        // both numbers could be the month: the voice's own order decides
        {"On 12/03/2024 we met.", "On December third twenty twenty four we met.", "On the twelfth of March twenty twenty four we met."},
        {"1/1/2000", "January first two thousand", "the first of January two thousand"},
        // one number above 12 is the day, in either order
        {"25/12/2024", "December twenty fifth twenty twenty four", "the twenty fifth of December twenty twenty four"},
        {"12/25/2024", "December twenty fifth twenty twenty four", "the twenty fifth of December twenty twenty four"},
        {"from 30/4/1999 to 5/31/2001", "from April thirtieth nineteen ninety nine to May thirty first two thousand one",
         "from the thirtieth of April nineteen ninety nine to the thirty first of May two thousand one"},
        {"29/02/2024", "February twenty ninth twenty twenty four", "the twenty ninth of February twenty twenty four"},
        // not a date: left for the notation's fraction reading
        {"31/02/2024", "31/02/2024", "31/02/2024"},
        {"13/13/2024", "13/13/2024", "13/13/2024"},
        {"0/5/2024", "0/5/2024", "0/5/2024"},
        {"1/2/24 and 3/4", "1/2/24 and 3/4", "1/2/24 and 3/4"},
        {"112/03/2024", "112/03/2024", "112/03/2024"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_written_forms(c.text, DateOrder::MonthFirst), c.month_first) << c.text;
        EXPECT_EQ(read_written_forms(c.text, DateOrder::DayFirst), c.day_first) << c.text;
    }
}

TEST(WrittenForms, TimesAndAbbreviations) {
    // Neighbouring text decides many rows. "St." is "saint" before Paul but "street" after Baker,
    // and "No." is "number" before 5 but stays before "I". Whole hours read "o'clock" at 9:00,
    // "hundred" at 18:00, and neither when am or pm follows. Forms such as 24:00, 9:3 or 9:30x are
    // left alone.
    const std::pair<const char*, const char*> cases[] = {
        // h:mm
        {"at 9:30 today", "at nine thirty today"},
        {"9:05", "nine oh five"},
        {"By 9:00, done.", "By nine o'clock, done."},
        {"14:45 and 18:00", "fourteen forty five and eighteen hundred"},
        {"09:15", "nine fifteen"},
        {"9:00 am", "nine ay em"},
        {"9:30pm", "nine thirty pee em"},
        {"at 10:15 a.m. sharp", "at ten fifteen ay em sharp"},
        {"at 7:00 P.M.", "at seven pee em."},
        {"John 3:16", "John three sixteen"},
        {"12:30:15, 9:3, 24:00, 3:2 and 9:30x", "12:30:15, 9:3, 24:00, 3:2 and 9:30x"},
        // abbreviations: their words, and a full stop only where it ends the text
        {"Mr. Smith met Dr. Jones.", "mister Smith met doctor Jones."},
        {"Mrs. Rao, Ms. Lee and Prof. Das", "missus Rao, miz Lee and professor Das"},
        {"St. Paul lives on Baker St. now", "saint Paul lives on Baker street now"},
        {"salts, e.g. NaCl, i.e. one kind", "salts, for example NaCl, that is one kind"},
        {"E.g., this; I.e. that", "for example, this; that is that"},
        {"cats, dogs, etc., and birds", "cats, dogs, etc, and birds"},
        {"cats, dogs, etc.", "cats, dogs, etc."},
        {"(cats, e.g.)", "(cats, for example.)"},
        {"Fig. 3, fig. 4 and Eq. (2), eq. 5", "figure 3, figure 4 and equation (2), equation 5"},
        {"No. 5, no. 6, p. 12 and pp. 10", "number 5, number 6, page 12 and pages 10"},
        {"cats vs. dogs", "cats versus dogs"},
        // the same letters as a word, an initial or the fruit
        {"No. I ate a ripe fig. J. P. Morgan", "No. I ate a ripe fig. J P Morgan"},
        {"MDr. X and Drs. Y", "MDr. X and Drs. Y"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(read_written_forms(text, DateOrder::MonthFirst), expected) << text;
        // The same expectation as above: the date order must not affect times or abbreviations.
        EXPECT_EQ(read_written_forms(text, DateOrder::DayFirst), expected) << text;
    }
}

}  // namespace written_forms_test
