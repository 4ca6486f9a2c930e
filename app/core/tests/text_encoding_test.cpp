// The text of a text file in each encoding a learner's file may come in:
// every case decodes to exactly its text, and no byte becomes a replacement
// character.
#include <gtest/gtest.h>

#include <string>

#include "commands/import/text_encoding.h"

namespace text_encoding_test {

using namespace std::string_literals;

// `text` (ASCII and Latin-1 letters only) as UTF-16 code units, two bytes each.
std::string utf16(std::u16string_view text, bool big_endian) {
    std::string bytes;
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

TEST(DecodeTextFile, EachEncodingGivesExactlyItsText) {
    const std::u16string french = u"Le caf\u00E9 de la gare \u00E9tait ferm\u00E9, et le gar\u00E7on na\u00EFf.";
    const std::string french_utf8 = "Le caf\u00E9 de la gare \u00E9tait ferm\u00E9, et le gar\u00E7on na\u00EFf.";
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"UTF-8", "plain \xC3\xA9", "plain \xC3\xA9"},
        {"UTF-8 with its mark", "\xEF\xBB\xBFwith a UTF-8 mark", "with a UTF-8 mark"},
        {"UTF-16 little-endian with its mark", "\xFF\xFE" "A\0\x3D\xD8\x00\xDE"s, "A\U0001F600"},
        {"UTF-16 big-endian with its mark", "\xFE\xFF\0A\xD8\x3D\xDE\x00"s, "A\U0001F600"},
        {"UTF-16 with an odd last byte", "\xFF\xFE" "A\0B"s, "A"},
        {"UTF-16 little-endian without a mark", utf16(french, false), french_utf8},
        {"UTF-16 big-endian without a mark", utf16(french, true), french_utf8},
        {"Latin-1", "Caf\xE9 na\xEFve", "Caf\u00E9 na\u00EFve"},
        {"Windows-1252", "\x93Tea\x94 \x96 5 \x80, twice\x85", "\u201CTea\u201D \u2013 5 \u20AC, twice\u2026"},
        // Bytes Windows-1252 leaves undefined read as in Latin-1.
        {"Windows-1252's gaps", "A\x81" "B", "A\u0081B"},
        // A marked UTF-16 that does not decode (a lone surrogate) is no UTF-16.
        {"a broken UTF-16 mark", "\xFF\xFE\x00\xDC"s, "\u00FF\u00FE\0\u00DC"s},
        {"Windows-1251, as the detector names it",
         "\xCC\xEE\xF1\xEA\xE2\xE0 \x97 \xF1\xF2\xEE\xEB\xE8\xF6\xE0 \xD0\xEE\xF1\xF1\xE8\xE8. \xC3\xEE\xF0"
         "\xEE\xE4 \xF0\xE0\xF1\xEF\xEE\xEB\xEE\xE6\xE5\xED \xED\xE0 \xF0\xE5\xEA\xE5 \xCC\xEE\xF1\xEA\xE2\xE5"
         ", \xE2 \xF6\xE5\xED\xF2\xF0\xE5 \xC2\xEE\xF1\xF2\xEE\xF7\xED\xEE-\xC5\xE2\xF0\xEE\xEF\xE5\xE9\xF1"
         "\xEA\xEE\xE9 \xF0\xE0\xE2\xED\xE8\xED\xFB, \xE8 \xE2 \xED\xB8\xEC \xE6\xE8\xE2\xF3\xF2 \xEC\xED\xEE"
         "\xE3\xE8\xE5 \xEB\xFE\xE4\xE8.",
         "Москва — столица России. Город расположен на реке Москве, в центре Восточно-Европейской равнины, и в нём "
         "живут многие люди."},
        {"Shift_JIS, as the detector names it",
         "\x93\xFA\x96{\x8C\xEA\x82\xCC\x83" "e\x83L\x83X\x83g\x82\xC5\x82\xB7\x81" "B\x93\x8C\x8B\x9E\x82\xCD"
         "\x93\xFA\x96{\x82\xCC\x8E\xF1\x93s\x82\xC5\x82\xB7\x81" "B",
         "日本語のテキストです。東京は日本の首都です。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = commands::decode_text_file(c.bytes);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.find("\uFFFD"), std::string::npos);
    }
}

}  // namespace text_encoding_test
