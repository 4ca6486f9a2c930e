/*
 * Tests the record of narration audio, in which a file path is found by page id, mode, sentence
 * index and voice. The first test saves and reads single paths and shows how the book's language
 * decides which cache a plain mode name reaches. The second lists a whole book and shows that a
 * path appears only while its sentence exists. The paths are mere text; no audio file is created.
 */
#include <gtest/gtest.h>

#include "language_texts.h"
#include "store_test_util.h"

namespace audio_cache_test {

using namespace store_test;
using Rows = std::vector<store::CachedAudioRow>;

class AudioCache : public Library {};

TEST_F(AudioCache, OnePathPerSentenceAndVoice) {
    std::int64_t book = import("audio", {kEnglish});
    std::int64_t page = store().pages(book).value()[0].id;

    EXPECT_EQ(store().audio_path(page, "deep", 0, "af_heart").value(), std::nullopt);
    ASSERT_TRUE(store().save_audio_path(page, "deep", 0, "af_heart", "/a/first.wav"));
    // For this English book both mode names reach the same cache, so this replaces the first path
    // instead of adding a row. The raw rows below show that the key is stored without the suffix.
    ASSERT_TRUE(store().save_audio_path(page, "deep@en", 0, "af_heart", "/a/second.wav"));
    ASSERT_TRUE(store().save_audio_path(page, "deep", 0, "bf_emma", "/a/emma.wav"));
    EXPECT_EQ(store().audio_path(page, "deep", 0, "af_heart").value(), "/a/second.wav");
    EXPECT_EQ(store().audio_path(page, "deep", 0, "bf_emma").value(), "/a/emma.wav");
    EXPECT_EQ(store().audio_path(page, "deep", 1, "af_heart").value(), std::nullopt);
    EXPECT_EQ(RawDb(db_path()).rows("SELECT mode,voice,path FROM audio_cache ORDER BY voice"),
              (std::vector<std::string>{"deep|af_heart|/a/second.wav", "deep|bf_emma|/a/emma.wav"}));

    // Another output language is another cache.
    ASSERT_TRUE(store().set_book_language(book, "hi"));
    // The plain name now means the Hindi cache, which is still empty. The English row is not lost:
    // the explicit "deep@en" finds it below.
    EXPECT_EQ(store().audio_path(page, "deep", 0, "af_heart").value(), std::nullopt);
    ASSERT_TRUE(store().save_audio_path(page, "deep", 0, "af_heart", "/a/hindi.wav"));
    EXPECT_EQ(store().audio_path(page, "deep", 0, "af_heart").value(), "/a/hindi.wav");
    EXPECT_EQ(store().audio_path(page, "deep@en", 0, "af_heart").value(), "/a/second.wav");

    // No page row: nothing found, and recording fails on the foreign key.
    EXPECT_EQ(store().audio_path(999, "deep", 0, "af_heart").value(), std::nullopt);
    auto orphan = store().save_audio_path(999, "deep", 0, "af_heart", "/a/x.wav");
    ASSERT_FALSE(orphan);
    EXPECT_NE(orphan.error().display().find("FOREIGN KEY"), std::string::npos) << orphan.error().display();
}

TEST_F(AudioCache, ListingJoinsTheCurrentSentencesByPageNumber) {
    std::int64_t empty = import("no audio", {kEnglish});
    EXPECT_TRUE(store().cached_audio_rows(empty).value().empty());

    std::int64_t book = import("listed", {kEnglish, kEnglish, kEnglish});
    auto pages = store().pages(book).value();
    // Page ids that differ from page numbers.
    RawDb(db_path()).exec("UPDATE page SET id=id+100 WHERE book_id=" + std::to_string(book));
    pages = store().pages(book).value();
    // Page 1 has id 102 here, so a listing that reported ids as page numbers would fail.
    ASSERT_EQ(pages[0].id, pages[0].ordinal + 101);

    ASSERT_TRUE(store().save_script(pages[0].id, "deep", "A. B.", {"A.", "B."}));
    ASSERT_TRUE(store().save_script(pages[2].id, "deep", "C.", {"C."}));
    // Saved out of order, page 3 first and sentence 1 before sentence 0, so the order expected
    // below cannot come from insertion.
    ASSERT_TRUE(store().save_audio_path(pages[2].id, "deep", 0, "af_heart", "/p3-0.wav"));
    ASSERT_TRUE(store().save_audio_path(pages[0].id, "deep", 1, "af_heart", "/p1-1.wav"));
    ASSERT_TRUE(store().save_audio_path(pages[0].id, "deep", 0, "af_heart", "/p1-0.wav"));
    // Orphans: no sentence 5, no script on page 2.
    ASSERT_TRUE(store().save_audio_path(pages[0].id, "deep", 5, "af_heart", "/p1-5.wav"));
    ASSERT_TRUE(store().save_audio_path(pages[1].id, "deep", 0, "af_heart", "/p2-0.wav"));

    EXPECT_EQ(store().cached_audio_rows(book).value(),
              (Rows{{1, "deep", 0, "af_heart", "/p1-0.wav", "A."},
                    {1, "deep", 1, "af_heart", "/p1-1.wav", "B."},
                    {3, "deep", 0, "af_heart", "/p3-0.wav", "C."}}));
    EXPECT_TRUE(store().cached_audio_rows(empty).value().empty());
}

}  // namespace audio_cache_test
