/*
 * Checks the small shared pieces: error chains and how they are shown, results that pass errors
 * up, SHA-256 digests, and the UTF-8 and whitespace helpers. The two functions at the top form a
 * miniature call chain, one making the error and the other adding context, which the Result test
 * runs with good and bad input.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/result.h"
#include "common/sha256.h"
#include "common/unicode.h"

namespace common_test {

common::Result<int> parse_positive(int n) {
    if (n <= 0) return common::fail("not positive");
    return n;
}

common::Result<int> doubled(int n) {
    // On an error the macro returns from doubled, so the next line runs with a real value: 4 gives
    // 8, while 0 gives the error with its context in front.
    QD_TRY_ASSIGN(int value, common::with_context(parse_positive(n), "reading the count"));
    return value * 2;
}

TEST(Error, DisplaysTheWholeChain) {
    common::Error root("disk I/O error");
    auto outer = root.context("saving page").context("Import failed");
    EXPECT_EQ(outer.message(), "Import failed");
    EXPECT_EQ(outer.display(), "Import failed: saving page: disk I/O error");
    EXPECT_EQ(outer.chain().size(), 3u);
}

TEST(Error, ShownTextStopsAtPrivateCauses) {
    common::Error transport("Recv failure: Connection reset by peer");
    // The mark sits on the middle error: its own message stays visible and the causes below it are
    // left out of shown, while display keeps all four messages. Context added outside later does
    // not lift the mark.
    common::Error tutor = common::Error("The connection to the tutor dropped", transport.context("reading the stream"))
                              .with_private_causes();
    common::Error outer = tutor.context("Couldn't prepare page 3");
    EXPECT_EQ(outer.shown(), "Couldn't prepare page 3: The connection to the tutor dropped");
    EXPECT_EQ(outer.display(),
              "Couldn't prepare page 3: The connection to the tutor dropped: reading the stream: Recv failure: "
              "Connection reset by peer");
    // Without a private mark the learner sees the whole chain, as before.
    EXPECT_EQ(transport.context("saving").shown(), "saving: Recv failure: Connection reset by peer");
}

TEST(Result, PropagatesErrorsWithContext) {
    EXPECT_EQ(doubled(4).value(), 8);
    auto failed = doubled(0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "reading the count: not positive");
}

TEST(Sha256, HashesBytesAndFiles) {
    EXPECT_EQ(common::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto path = std::filesystem::temp_directory_path() / "qd-sha-test.bin";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is hashed.
    std::ofstream(path, std::ios::binary) << "abc";
    EXPECT_EQ(common::sha256_file_hex(path).value(), common::sha256_hex("abc"));
    std::filesystem::remove(path);
    auto missing = common::sha256_file_hex(path);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().display().find("qd-sha-test.bin"), std::string::npos);
}

TEST(Unicode, TrimsUnicodeWhitespace) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"  Physics \n", "Physics"},
        {"\u00A0\u2003Biology\u3000", "Biology"},
        {"\t\r\n", ""},
        {"", ""},
        {"inner  space", "inner  space"},
        {"\u0939\u093F\u0902\u0926\u0940 ", "\u0939\u093F\u0902\u0926\u0940"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::trim_unicode_whitespace(c.in), c.out) << c.in;
}

TEST(Unicode, SplitsWordsAtUnicodeWhitespace) {
    auto words = common::split_unicode_whitespace(" one\u00A0two  three\n");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[1], "two");
}

TEST(Unicode, ValidatesUtf8) {
    // Includes U+FFFD itself, U+10FFFF as the highest code point, and a NUL, which needs its
    // explicit length.
    const std::string_view valid[] = {"", "plain", "caf\xC3\xA9", "\xE0\xA4\x95", "\xF0\x9F\x98\x80",
                                      "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF", std::string_view("\0", 1)};
    // Cut-off sequences, overlong forms (C0 AF, E0 80 AF), a surrogate (ED A0 80), values above
    // U+10FFFF and stray bytes.
    const std::string_view invalid[] = {"\xC3",         "\xC3\x28",     "\xC0\xAF",      "\xE0\x80\xAF",
                                        "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF",
                                        "\x80",         "ok\xE0\xA4"};
    for (auto text : valid) EXPECT_TRUE(common::is_valid_utf8(text)) << text;
    for (auto text : invalid) EXPECT_FALSE(common::is_valid_utf8(text));
}

TEST(Unicode, ReplacesInvalidBytesLossily) {
    // The stray FF and the sequence cut off at the end each become one U+FFFD.
    EXPECT_EQ(common::to_utf8_lossy("ok\xFF caf\xC3\xA9 \xC3"), "ok\uFFFD caf\u00E9 \uFFFD");
    EXPECT_EQ(common::to_utf8_lossy("\xEF\xBF\xBD"), "\uFFFD");
    EXPECT_EQ(common::to_utf8_lossy(""), "");
}

}  // namespace common_test
