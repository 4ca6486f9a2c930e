/*
 * Exercises the cache of explanation scripts: how a script is saved for a page, read back, judged
 * stale and removed. Each script is stored under a mode key that depends on the page's language,
 * and its sentences, audio, notes and revision setting use the same key. A save runs in one
 * transaction and keeps audio only where the sentence at that index is unchanged. A read can
 * delete, because a stale or refused script is removed together with what depends on it. A
 * separate raw connection sets up and counts rows, so the checks do not rest on the store's own
 * reads.
 */
#include <gtest/gtest.h>

#include "language_texts.h"
#include "store/setting_keys.h"
#include "store_test_util.h"

namespace scripts_test {

using namespace store_test;
namespace key = store::setting_key;
using Texts = std::vector<std::string>;

class Scripts : public Library {
protected:
    // An English book of `count` pages; returns the page ids.
    std::vector<std::int64_t> english_pages(int count) {
        // Each call imports a new book and overwrites book_, so a test that needs an earlier book
        // must keep its id first. The number in the name sets the imports apart.
        book_ = import("english " + std::to_string(next_), Texts(static_cast<std::size_t>(count), kEnglish));
        std::vector<std::int64_t> ids;
        auto pages = store().pages(book_).value();
        for (const auto& p : pages) ids.push_back(p.id);
        return ids;
    }
    // Each sentence is followed by a space, so {"One."} is stored as the text "One. ", and the
    // expected texts in the tests end in a space too. A failed assertion leaves only this helper;
    // the calling test goes on.
    void save(std::int64_t page, const std::string& mode, const Texts& sentences) {
        std::string text;
        for (const auto& s : sentences) text += s + " ";
        auto saved = store().save_script(page, mode, text, sentences);
        ASSERT_TRUE(saved) << saved.error().display();
        ASSERT_EQ(*saved, store::ScriptSave::saved);
    }
    // Records a path in the cache and creates no audio file. Page, mode, index and voice all go
    // into the path, so each row gets a different one.
    void audio(std::int64_t page, const std::string& mode, std::int64_t index, const std::string& voice = "af_heart") {
        ASSERT_TRUE(store().save_audio_path(page, mode, index, voice,
                                            "/cache/" + std::to_string(page) + "-" + mode + "-" +
                                                std::to_string(index) + "-" + voice + ".wav"));
    }
    // Gives rows such as "deep:1:bf_emma". The order is fixed by mode, index and voice, so whole
    // lists can be compared.
    Texts audio_rows(std::int64_t page) {
        return RawDb(db_path()).rows("SELECT mode||':'||sentence_index||':'||voice FROM audio_cache WHERE page_id=" +
                                     std::to_string(page) + " ORDER BY mode,sentence_index,voice");
    }
    // The table name is pasted into the query, so it must be a table with a page_id column.
    std::string count(const std::string& table, std::int64_t page) {
        return RawDb(db_path()).value("SELECT count(*) FROM " + table + " WHERE page_id=" + std::to_string(page));
    }

    std::int64_t book_ = 0;
};

TEST(ScriptRules, TeachingRevisionAndTeachingStyles) {
    struct Case {
        std::string mode;
        std::uint32_t revision;
        bool teaching;
    };
    // A suffix from "@" on is ignored, even an empty one, so "live_tutor_v1@" counts as the live
    // tutor. What is left must match exactly: "Deep", "live_tutor_v1x" and "@deep" are no teaching
    // styles. The revision is 8 for the live tutor and 10 for every other mode here, teaching or
    // not.
    const Case cases[] = {
        {"live_tutor_v1", 8, true},   {"live_tutor_v1@hi", 8, true},  {"live_tutor_v1@", 8, true},
        {"brief_page_v3", 10, true},  {"exam@fr", 10, true},          {"analogy_breakdown_v1", 10, true},
        {"casual", 10, true},         {"quiz@es", 10, true},          {"story_retelling_v2", 10, false},
        {"story_retelling_v2@hi", 10, false}, {"brief", 10, false},   {"", 10, false},
        {"Deep", 10, false},          {"live_tutor_v1x", 10, false},  {"@deep", 10, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store::teaching_revision(c.mode), c.revision) << c.mode;
        EXPECT_EQ(store::is_teaching_mode(c.mode), c.teaching) << c.mode;
    }
}

TEST_F(Scripts, SavingDropsTheAudioOfChangedAndVanishedSentencesOnly) {
    std::int64_t page = english_pages(1)[0];
    save(page, "deep", {"One.", "Two.", "Three.", "Four."});
    for (int i = 0; i < 4; ++i) audio(page, "deep", i);
    // A second voice for the same sentence. Both rows must survive while the text at index 1 stays
    // the same.
    audio(page, "deep", 1, "bf_emma");
    audio(page, "exam", 2);  // another key: untouched

    save(page, "deep", {"One.", "Two.", "Three, changed.", "Four."});
    // Only index 2 changed under "deep", so that row goes. The row for index 2 under "exam" stays,
    // because the comparison is made within one key.
    EXPECT_EQ(audio_rows(page), (Texts{"deep:0:af_heart", "deep:1:af_heart", "deep:1:bf_emma", "deep:3:af_heart",
                                       "exam:2:af_heart"}));
    EXPECT_EQ(store().sentences(page, "deep").value(), (Texts{"One.", "Two.", "Three, changed.", "Four."}));

    // Fewer sentences: every index at or past the new count goes.
    save(page, "deep", {"One."});
    EXPECT_EQ(audio_rows(page), (Texts{"deep:0:af_heart", "exam:2:af_heart"}));
    EXPECT_EQ(store().sentences(page, "deep").value(), (Texts{"One."}));
    EXPECT_EQ(store().script(page, "deep").value(), "One. ");
    EXPECT_EQ(store().setting(key::teaching_revision(page, "deep")).value(), "10");
    EXPECT_EQ(RawDb(db_path()).value("SELECT length(updated_at) FROM script WHERE page_id=" + std::to_string(page)),
              "23");

    // A shifted list: the same texts at other indices lose their audio.
    save(page, "deep", {"Zero.", "One."});
    // Index 0 changed from "One." to "Zero.", so its audio is dropped although "One." still exists
    // at index 1. Audio is tied to the position, not to the text alone.
    EXPECT_EQ(audio_rows(page), (Texts{"exam:2:af_heart"}));
}

TEST_F(Scripts, KeysFollowThePageLanguage) {
    std::int64_t book = import("hindi", {kHindi});
    std::int64_t page = store().pages(book).value()[0].id;
    ASSERT_TRUE(store().save_script(page, "live_tutor_v1", "Namaste.", {"Namaste."}));
    ASSERT_TRUE(store().save_teaching_notes(page, "live_tutor_v1", "notes"));
    // UNION ALL keeps both rows; a plain UNION would merge the two equal keys into one.
    EXPECT_EQ(RawDb(db_path()).rows("SELECT mode FROM script UNION ALL SELECT mode FROM teaching_notes"),
              (Texts{"live_tutor_v1@hi", "live_tutor_v1@hi"}));
    EXPECT_EQ(store().setting(key::teaching_revision(page, "live_tutor_v1@hi")).value(), "8");
    // A full key and the bare mode reach the same row on a Hindi page, because the bare mode gets
    // the suffix "@hi" added.
    EXPECT_EQ(store().script(page, "live_tutor_v1@hi").value(), "Namaste.");
    EXPECT_EQ(store().script_revision(page, "live_tutor_v1").value(), 8u);

    // Switching the book to English switches to a separate, empty cache.
    ASSERT_TRUE(store().set_book_language(book, "en"));
    EXPECT_EQ(store().script(page, "live_tutor_v1").value(), std::nullopt);
    EXPECT_EQ(store().teaching_notes(page, "live_tutor_v1").value(), std::nullopt);
    // An explicit suffix is not overridden by the book's language, so the Hindi script can still
    // be read after the switch.
    EXPECT_EQ(store().script(page, "live_tutor_v1@hi").value(), "Namaste.");
}

TEST_F(Scripts, ARefusalIsReportedAndChangesNothing) {
    std::int64_t page = english_pages(1)[0];
    save(page, "deep", {"A good lesson."});
    audio(page, "deep", 0);

    auto refused = store().save_script(page, "deep", "As an AI I cannot read this page.", {"As an AI", "I cannot"});
    // A refusal is a successful call with its own result, so a caller that checks only for errors
    // would take it for a save.
    ASSERT_TRUE(refused) << refused.error().display();
    EXPECT_EQ(*refused, store::ScriptSave::refused);
    EXPECT_EQ(store().script(page, "deep").value(), "A good lesson. ");
    EXPECT_EQ(store().sentences(page, "deep").value(), (Texts{"A good lesson."}));
    EXPECT_EQ(audio_rows(page), (Texts{"deep:0:af_heart"}));

    // Refused on a page with nothing cached: still nothing.
    std::int64_t other = english_pages(1)[0];
    EXPECT_EQ(store().save_script(other, "deep", "No readable text here.", {"x"}).value(), store::ScriptSave::refused);
    EXPECT_EQ(count("script", other), "0");
    // The revision setting is not written either, so a refusal leaves no trace of an attempt.
    EXPECT_EQ(store().setting(key::teaching_revision(other, "deep")).value(), std::nullopt);
}

// Each case puts a full cache of one key on the page (script, sentences,
// notes, audio, a script diagram) and reads it back.
TEST_F(Scripts, AStaleOrRefusedScriptIsDeletedWhenRead) {
    std::int64_t page = english_pages(1)[0];
    RawDb raw(db_path());
    auto fill = [&](std::int64_t page, const std::string& mode) {
        save(page, mode, {"First.", "Second."});
        audio(page, mode, 0);
        ASSERT_TRUE(store().save_teaching_notes(page, mode, "notes"));
        // A diagram is addressed by book and page ordinal, while the other saves take the page id.
        auto ordinal = store().page_ordinal(page).value().value();
        ASSERT_TRUE(store().save_script_diagram(book_, ordinal, mode, 0, std::nullopt, std::string_view("{}")));
    };
    struct Case {
        const char* name;
        std::string mode;
        std::optional<std::string> revision;  // none: the setting is removed
        std::string text;                     // replaces the stored text when set
        bool kept;
    };
    // A teaching style needs its exact revision: the live tutor is kept at 8 and dropped at 10. A
    // missing or unreadable value counts as 0 and is stale. Story retellings skip the revision
    // check, but a stored refusal is still removed even though its revision is current.
    const Case cases[] = {
        {"teaching style, no revision", "brief_page_v3", std::nullopt, "", false},
        {"teaching style, old revision", "exam", "9", "", false},
        {"plus sign accepted", "exam", "+10", "", true},
        {"story without revision", "story_retelling_v2", std::nullopt, "", true},
        {"refusal stored earlier", "story_retelling_v2", "10", "Please share a clearer copy.", false},
        {"live tutor revision", "live_tutor_v1", "8", "", true},
        {"live tutor at ten", "live_tutor_v1", "10", "", false},
        {"unreadable revision", "deep", "ten", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill(page, c.mode);
        std::string where = " WHERE page_id=" + std::to_string(page);
        // The change must follow fill, since saving a script writes the current revision again.
        if (c.revision)
            ASSERT_TRUE(store().set_setting(key::teaching_revision(page, c.mode), *c.revision));
        else
            raw.exec("DELETE FROM setting WHERE key='" + key::teaching_revision(page, c.mode) + "'");
        if (!c.text.empty()) raw.exec("UPDATE script SET text='" + c.text + "'" + where);

        // This read does the deleting, so it has to come before the counts below.
        auto text = store().script(page, c.mode);
        ASSERT_TRUE(text) << text.error().display();
        EXPECT_EQ(text->has_value(), c.kept);
        EXPECT_EQ(store().sentences(page, c.mode).value().size(), c.kept ? 2u : 0u);
        EXPECT_EQ(count("script_sentence", page), c.kept ? "2" : "0");
        for (std::string table : {"script", "teaching_notes", "audio_cache"})
            EXPECT_EQ(count(table, page), c.kept ? "1" : "0") << table;
        // Counts the whole table, which works because each case leaves at most one diagram and the
        // clean-up below removes it.
        EXPECT_EQ(raw.value("SELECT count(*) FROM page_diagram"), c.kept ? "1" : "0");
        ASSERT_TRUE(store().delete_script(page, c.mode));
        // Passing no diagram values clears what a kept case left behind. Otherwise the next case
        // would count two diagrams instead of one.
        ASSERT_TRUE(store().save_script_diagram(book_, 1, c.mode, std::nullopt, std::nullopt, std::nullopt));
    }
}

TEST_F(Scripts, RevisionParsing) {
    std::int64_t page = english_pages(1)[0];
    // No stored revision reads as 0, which no style requires.
    EXPECT_EQ(store().script_revision(page, "deep").value(), 0u);
    struct Case {
        std::string stored;
        std::uint32_t want;
    };
    // One leading plus sign is accepted, but spaces, a minus sign or a second plus make the value
    // unreadable, which gives 0. 4294967295 is the largest 32-bit value, and one more gives 0
    // instead of wrapping or being capped.
    for (const Case& c : {Case{"10", 10}, Case{"+7", 7}, Case{"4294967295", 4294967295u}, Case{"4294967296", 0},
                          Case{"-1", 0}, Case{" 10", 0}, Case{"10 ", 0}, Case{"+", 0}, Case{"++1", 0}, Case{"", 0}}) {
        ASSERT_TRUE(store().set_setting(key::teaching_revision(page, "deep"), c.stored));
        EXPECT_EQ(store().script_revision(page, "deep").value(), c.want) << c.stored;
    }
}

TEST_F(Scripts, DeleteAndInvalidateKeepTheRevisionAndOtherKeys) {
    std::int64_t page = english_pages(1)[0];
    save(page, "deep", {"A."});
    save(page, "exam", {"B."});
    audio(page, "deep", 0);
    audio(page, "exam", 0);
    // The only sentence has index 0, so this row can be removed only by its key and not by going
    // through the sentences.
    audio(page, "deep", 7);  // no sentence of its own

    // Despite its name this removes the script as well as the audio, as the next check shows.
    ASSERT_TRUE(store().invalidate_page_audio(page, "deep"));
    EXPECT_EQ(store().script(page, "deep").value(), std::nullopt);
    EXPECT_EQ(audio_rows(page), (Texts{"exam:0:af_heart"}));
    // The revision setting outlives the script, so its presence alone does not mean that a script
    // is cached.
    EXPECT_EQ(store().setting(key::teaching_revision(page, "deep")).value(), "10");
    EXPECT_EQ(store().script(page, "exam").value(), "B. ");

    ASSERT_TRUE(store().delete_script(page, "exam"));
    EXPECT_EQ(count("script_sentence", page), "0");
    EXPECT_TRUE(audio_rows(page).empty());
    // Nothing to delete is no error.
    EXPECT_TRUE(store().delete_script(page, "exam"));
    EXPECT_TRUE(store().delete_script(999, "exam"));
}

TEST_F(Scripts, TeachingNotesAreReplacedAndNotRevisionChecked) {
    std::int64_t page = english_pages(1)[0];
    EXPECT_EQ(store().teaching_notes(page, "deep").value(), std::nullopt);
    ASSERT_TRUE(store().save_teaching_notes(page, "deep", "first"));
    // On an English page "deep@en" is the same key as "deep", so this replaces the first notes
    // instead of adding a row. The line break at the end is kept.
    ASSERT_TRUE(store().save_teaching_notes(page, "deep@en", "second\n"));
    // No script was saved here, so there is no revision that could match, and the notes are
    // returned all the same.
    EXPECT_EQ(store().teaching_notes(page, "deep").value(), "second\n");
    EXPECT_EQ(count("teaching_notes", page), "1");
    EXPECT_FALSE(store().save_teaching_notes(999, "deep", "orphan"));
}

TEST_F(Scripts, AFailedSaveLeavesNothingBehind) {
    // No page row: the key is the mode itself and the script insert fails on
    // the foreign key after the revision was written inside the transaction.
    auto saved = store().save_script(999, "deep", "Text.", {"Text."});
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().display().find("FOREIGN KEY"), std::string::npos) << saved.error().display();
    // The revision was written before the insert failed, so its absence shows that the rollback
    // covers settings as well.
    EXPECT_EQ(store().setting(key::teaching_revision(999, "deep")).value(), std::nullopt);

    // A failing sentence insert rolls back the script and the audio drops.
    std::int64_t page = english_pages(1)[0];
    save(page, "deep", {"Old."});
    audio(page, "deep", 0);
    // Only the second sentence trips the trigger, so by then the script and the first sentence
    // have already been written.
    RawDb(db_path()).exec(
        "CREATE TRIGGER no_bad BEFORE INSERT ON script_sentence WHEN NEW.text='bad' "
        "BEGIN SELECT RAISE(ABORT,'bad sentence'); END");
    auto failed = store().save_script(page, "deep", "New. bad", {"New.", "bad"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "bad sentence");
    EXPECT_EQ(store().script(page, "deep").value(), "Old. ");
    // "Old." became "New." at index 0, which would have dropped this audio. The row is back
    // because the whole save was undone.
    EXPECT_EQ(audio_rows(page), (Texts{"deep:0:af_heart"}));
}

TEST_F(Scripts, UpgradeInvalidatesOnlyStalePagesOfTheBookKey) {
    auto pages = english_pages(3);
    for (std::int64_t page : pages) save(page, "exam", {"S."});
    save(pages[0], "story_retelling_v2", {"Once."});
    // The three pages now differ: the first has the current revision, the second an old one and
    // the third none.
    ASSERT_TRUE(store().set_setting(key::teaching_revision(pages[1], "exam"), "9"));
    RawDb(db_path()).exec("DELETE FROM setting WHERE key='" + key::teaching_revision(pages[2], "exam") + "'");
    audio(pages[1], "exam", 0);

    // Story retelling has no teaching revision to fall behind, so nothing is removed and the
    // result is false.
    EXPECT_FALSE(store().upgrade_study_mode_cache(book_, "story_retelling_v2").value());
    EXPECT_EQ(store().script(pages[0], "story_retelling_v2").value(), "Once. ");

    EXPECT_TRUE(store().upgrade_study_mode_cache(book_, "exam").value());
    // The current "exam" script and the story retelling are both still there.
    EXPECT_EQ(count("script", pages[0]), "2");
    EXPECT_EQ(count("script", pages[1]), "0");
    EXPECT_EQ(count("script", pages[2]), "0");
    EXPECT_EQ(count("audio_cache", pages[1]), "0");
    // The stale scripts are already gone, so a repeated call finds nothing to invalidate and
    // reports false.
    EXPECT_FALSE(store().upgrade_study_mode_cache(book_, "exam").value());
}

// The book's key is English, but one page reads as Hindi: its stale English
// script goes and its current Hindi one stays.
TEST_F(Scripts, UpgradeUsesTheBookKeyOnEveryPage) {
    std::int64_t book = import("mixed", {kEnglish, kEnglish, kEnglish, kHindi});
    ASSERT_TRUE(store().set_setting(key::book_source_language(book), "eng"));
    std::int64_t hindi = store().pages(book).value()[3].id;
    // The explicit "@en" stores this under "deep" even on the Hindi page. The bare mode on the
    // next line becomes "deep@hi", so one page holds both scripts.
    save(hindi, "deep@en", {"English."});
    save(hindi, "deep", {"Hindi."});
    // The setting key is built from the mode exactly as written, so this ages only the English
    // script and leaves the revision of "deep@hi" at 10.
    ASSERT_TRUE(store().set_setting(key::teaching_revision(hindi, "deep"), "3"));
    ASSERT_EQ(RawDb(db_path()).rows("SELECT mode FROM script ORDER BY mode"), (Texts{"deep", "deep@hi"}));

    EXPECT_TRUE(store().upgrade_study_mode_cache(book, "deep").value());
    EXPECT_EQ(RawDb(db_path()).rows("SELECT mode FROM script"), (Texts{"deep@hi"}));
    // On this page "deep" leads to "deep@hi", the script that survived.
    EXPECT_EQ(store().sentences(hindi, "deep").value(), (Texts{"Hindi."}));
}

TEST_F(Scripts, BookInvalidationKeepsStoryRetellings) {
    auto pages = english_pages(2);
    // Kept before the next call, which points book_ at another book.
    std::int64_t target = book_;
    std::int64_t other_book_page = english_pages(1)[0];
    for (std::int64_t page : {pages[0], pages[1], other_book_page}) {
        save(page, "deep", {"D."});
        save(page, "story_retelling_v2", {"Once."});
        audio(page, "deep", 0);
        audio(page, "story_retelling_v2", 0);
        ASSERT_TRUE(store().save_teaching_notes(page, "deep", "n"));
    }
    ASSERT_TRUE(store().invalidate_book_study_scripts(target));
    for (std::int64_t page : {pages[0], pages[1]}) {
        EXPECT_EQ(store().sentences(page, "story_retelling_v2").value(), (Texts{"Once."}));
        EXPECT_EQ(audio_rows(page), (Texts{"story_retelling_v2:0:af_heart"}));
        EXPECT_EQ(count("teaching_notes", page), "0");
        // Only cached content is removed; the revision setting stays, as it does when a single
        // script is deleted.
        EXPECT_EQ(store().setting(key::teaching_revision(page, "deep")).value(), "10");
    }
    // The other book had the same two scripts and keeps both, so the invalidation is limited to
    // the given book.
    EXPECT_EQ(count("script", other_book_page), "2");
}

}  // namespace scripts_test
