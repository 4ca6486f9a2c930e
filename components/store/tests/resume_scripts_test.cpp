/*
 * Moves the explanation of the page being read from one library to another and checks what
 * arrives. resume_script turns the script at the saved position into a SyncScript, and
 * apply_resume_script checks such a value before it replaces the page's script and the settings
 * that go with it. Applying is all or nothing, so several tests compare table dumps from before
 * and after a refusal or a forced failure. Reading is not free of writes, since it deletes a
 * script with a stale teaching revision.
 */
#include <gtest/gtest.h>

#include "language_texts.h"
#include "store/setting_keys.h"
#include "sync_test_util.h"

namespace resume_scripts_test {

using namespace store_test;
namespace key = store::setting_key;
using Texts = std::vector<std::string>;

class ResumeScripts : public SyncLibrary {
protected:
    // Three pages of the same English text, so ordinal 2 exists and 9 does not. The argument goes
    // into both the name and the contents of the source, so different arguments give different
    // files.
    std::int64_t english_book(store::Store& s, const std::string& bytes) {
        auto id = s.import_book("Rivers", source(bytes + ".pdf", bytes), "pdf", Texts(3, kEnglish), {});
        EXPECT_TRUE(id) << id.error().display();
        return id.value_or(-1);
    }
    // The index counts from 0 while page ordinals count from 1: index 1 is the page with ordinal
    // 2.
    std::int64_t page_id(store::Store& s, std::int64_t book, std::size_t index) {
        return s.pages(book).value().at(index).id;
    }
    // The initializer is positional and must follow the field order of SyncScript. The 2 is the
    // page ordinal, and revision 10 is what the teaching styles used here require, apart from the
    // live tutor.
    static store::SyncScript script(const std::string& mode, std::uint32_t revision = 10) {
        return {"auto", revision, std::nullopt, 2, mode, "Rivers carve. Valleys form.", {"Rivers carve.", "Valleys form."},
                "2024-01-01 00:00:00"};
    }
};

TEST_F(ResumeScripts, ScriptAtThePositionTravelsToAnotherLibrary) {
    std::int64_t book = english_book(store(), "rivers");
    std::int64_t p2 = page_id(store(), book, 1);
    // The book's mode decides which script resume_script looks for, so it has to match the mode of
    // the script saved next.
    ASSERT_TRUE(store().set_mode(book, "deep"));
    ASSERT_TRUE(store().save_script(p2, "deep", "Rivers carve. Valleys form.", {"Rivers carve.", "Valleys form."}));
    ASSERT_TRUE(store().set_setting(key::teaching_source_end(p2, "deep"), "3"));
    ASSERT_TRUE(store().set_book_language(book, "en"));
    ASSERT_TRUE(store().save_position(book, 2, 1));

    auto resume = store().resume_script(book);
    ASSERT_TRUE(resume) << resume.error().display();
    ASSERT_TRUE(*resume);
    EXPECT_EQ((*resume)->page_ordinal, 2);
    EXPECT_EQ((*resume)->mode, "deep");
    EXPECT_EQ((*resume)->sentences, (Texts{"Rivers carve.", "Valleys form."}));
    EXPECT_EQ((*resume)->teaching_revision, 10u);
    EXPECT_EQ((*resume)->source_end, 3);
    EXPECT_EQ((*resume)->language_preference, "en");
    // The time is that of the stored script row, not the moment of reading.
    EXPECT_EQ((*resume)->updated_at,
              RawDb(db_path()).value("SELECT updated_at FROM script WHERE page_id=" + std::to_string(p2)));

    store::Store other = open_other();
    std::int64_t there = english_book(other, "rivers copy");
    // resume_script starts from the saved position, so the second library needs one before the
    // script can be read back.
    ASSERT_TRUE(other.save_position(there, 2, 1));
    auto applied = other.apply_resume_script(there, **resume);
    ASSERT_TRUE(applied) << applied.error().display();
    auto back = other.resume_script(there);
    ASSERT_TRUE(back) << back.error().display();
    ASSERT_TRUE(*back);
    EXPECT_EQ((*back)->page_ordinal, (*resume)->page_ordinal);
    EXPECT_EQ((*back)->mode, (*resume)->mode);
    EXPECT_EQ((*back)->text, (*resume)->text);
    EXPECT_EQ((*back)->sentences, (*resume)->sentences);
    EXPECT_EQ((*back)->teaching_revision, (*resume)->teaching_revision);
    EXPECT_EQ((*back)->source_end, (*resume)->source_end);
    EXPECT_EQ((*back)->language_preference, "en");
    // The test never sets a mode in the second library, so this value came from applying the
    // script.
    EXPECT_EQ(other.book(there).value()->mode, "deep");
}

TEST_F(ResumeScripts, NoneWithoutPositionScriptOrValidSentences) {
    std::int64_t book = english_book(store(), "none");
    std::int64_t p1 = page_id(store(), book, 0);
    EXPECT_EQ(store().resume_script(book).value(), std::nullopt);  // no position
    // An unknown book gives an empty result and no error.
    EXPECT_EQ(store().resume_script(book + 100).value(), std::nullopt);

    // Without a stored style the brief style is looked up.
    ASSERT_TRUE(store().save_position(book, 1, 0));
    ASSERT_TRUE(store().save_script(p1, "brief_page_v3", "Brief.", {"Brief."}));
    auto brief = store().resume_script(book).value();
    ASSERT_TRUE(brief);
    EXPECT_EQ(brief->mode, "brief_page_v3");
    EXPECT_EQ(brief->language_preference, "auto");
    EXPECT_EQ(brief->source_end, std::nullopt);

    // A stale teaching revision deletes the script while it is read.
    ASSERT_TRUE(store().set_setting(key::teaching_revision(p1, "brief_page_v3"), "9"));
    EXPECT_EQ(store().resume_script(book).value(), std::nullopt);
    // Counted through a separate connection to show that the row is gone and not merely hidden
    // from the caller.
    EXPECT_EQ(RawDb(db_path()).value("SELECT count(*) FROM script"), "0");

    // A script without sentences is no resume script.
    ASSERT_TRUE(store().save_script(p1, "brief_page_v3", "Brief.", {}));
    EXPECT_EQ(store().resume_script(book).value(), std::nullopt);
}

TEST_F(ResumeScripts, RefusalsComeFirstAndWriteNothing) {
    std::int64_t book = english_book(store(), "refusals");
    // The refused scripts for "exam" aim at this same page or style, so a script dropped too early
    // would show up in the dump.
    ASSERT_TRUE(store().save_script(page_id(store(), book, 1), "exam", "Old exam.", {"Old exam."}));
    const auto before = dump_tables(db_path());

    // Story retelling is not held to a teaching revision, so these two cases can fail only on
    // their contents.
    store::SyncScript empty = script("story_retelling_v2");
    empty.sentences.clear();
    store::SyncScript refusal = script("story_retelling_v2");
    refusal.text = "Please share the page text.";
    store::SyncScript missing_page = script("exam");
    missing_page.page_ordinal = 9;
    struct Case {
        store::SyncScript script;
        std::string message;
    };
    // The revision must match exactly. "exam" needs 10 and gets 9, while the live tutor needs 8,
    // so even the higher 10 is refused.
    const Case cases[] = {
        {script("exam", 9), "This explanation needs refreshing for the current teaching mode."},
        {script("live_tutor_v1@hi", 10), "This explanation needs refreshing for the current teaching mode."},
        {empty, "Invalid resume script"},
        {refusal, "Invalid resume script"},
        {missing_page, "Query returned no rows"},
    };
    for (const Case& c : cases) {
        auto applied = store().apply_resume_script(book, c.script);
        ASSERT_FALSE(applied) << c.message;
        EXPECT_EQ(applied.error().message(), c.message);
        // Compared after each case, so the message names the refusal that wrote something.
        EXPECT_EQ(dump_tables(db_path()), before) << c.message;
    }
}

TEST_F(ResumeScripts, KeysAndMarkersFollowTheModeAsGiven) {
    std::int64_t book = english_book(store(), "keys");
    std::int64_t p2 = page_id(store(), book, 1);
    // One mode leads to different keys. The script and its source end use the page's key, which
    // drops "@en" on an English page but keeps "@hi". The marker keeps the mode as given, and the
    // book's style loses the suffix altogether: "deep@en" is stored as "deep", marked under
    // "deep@en" and sets the style "deep".
    struct Case {
        std::string mode;
        std::string stored_key;
        std::string marker;
        std::string source_end_key;
        std::string style;
    };
    const Case cases[] = {
        {"deep", "deep", key::study_content_prompt_v3(p2, "deep"), key::teaching_source_end(p2, "deep"), "deep"},
        {"deep@en", "deep", key::study_content_prompt_v3(p2, "deep@en"), key::teaching_source_end(p2, "deep"), "deep"},
        {"exam@hi", "exam@hi", key::study_content_prompt_v3(p2, "exam@hi"), key::teaching_source_end(p2, "exam@hi"),
         "exam"},
        {"brief_page_v3", "brief_page_v3", key::brief_content_prompt_v5(p2), key::teaching_source_end(p2, "brief_page_v3"),
         "brief_page_v3"},
        {"story_retelling_v2", "story_retelling_v2", key::study_content_prompt_v3(p2, "story_retelling_v2"),
         key::teaching_source_end(p2, "story_retelling_v2"), "story_retelling_v2"},
    };
    RawDb db(db_path());
    for (const Case& c : cases) {
        // Revision 0 is accepted for a story retelling, while the other styles here need 10.
        store::SyncScript s = script(c.mode, c.style == "story_retelling_v2" ? 0 : 10);
        s.source_end = 7;
        s.language_preference = "de";  // not a narration language: ignored
        auto applied = store().apply_resume_script(book, s);
        ASSERT_TRUE(applied) << c.mode << ": " << applied.error().display();
        EXPECT_EQ(db.value("SELECT text FROM script WHERE page_id=" + std::to_string(p2) + " AND mode='" +
                           c.stored_key + "'"),
                  s.text)
            << c.mode;
        EXPECT_EQ(store().sentences(p2, c.stored_key).value(), s.sentences) << c.mode;
        EXPECT_EQ(store().setting(c.marker).value(), "1") << c.mode;
        EXPECT_EQ(store().setting(c.source_end_key).value(), "7") << c.mode;
        EXPECT_EQ(store().book(book).value()->mode, c.style) << c.mode;
        EXPECT_EQ(store().language_preference(book).value(), "auto") << c.mode;
    }
    // The brief style's marker is its own; no study marker was written for it.
    EXPECT_EQ(store().setting(key::study_content_prompt_v3(p2, "brief_page_v3")).value(), std::nullopt);

    store::SyncScript hindi = script("deep");
    // Unlike "de", this is a narration language and is taken over. It stays after the loop, which
    // expects the preference to remain "auto".
    hindi.language_preference = "hi";
    ASSERT_TRUE(store().apply_resume_script(book, hindi));
    EXPECT_EQ(store().language_preference(book).value(), "hi");
}

TEST_F(ResumeScripts, AFailureBetweenTheDropAndTheSaveKeepsTheOldScript) {
    std::int64_t book = english_book(store(), "atomic");
    std::int64_t p2 = page_id(store(), book, 1);
    // The book starts in another mode than the script to be applied, so a mode change that
    // survived the failure would show in the dump.
    ASSERT_TRUE(store().set_mode(book, "exam"));
    ASSERT_TRUE(store().save_script(p2, "deep", "Old script.", {"Old", "script."}));
    ASSERT_TRUE(store().save_audio_path(p2, "deep", 0, "voice", "/cache/0.wav"));
    ASSERT_TRUE(store().save_teaching_notes(p2, "deep", "Old notes."));
    RawDb db(db_path());
    // Makes the insert of the new script fail after the old one has been dropped. The text given
    // to RAISE becomes the error message checked below.
    db.exec("CREATE TRIGGER refuse_save BEFORE INSERT ON script BEGIN SELECT RAISE(ABORT,'forced failure'); END");
    // Taken after the trigger is created, so the script, audio, notes and mode are the only things
    // that could differ.
    const auto before = dump_tables(db_path());

    auto applied = store().apply_resume_script(book, script("deep"));
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(), "forced failure");
    EXPECT_EQ(dump_tables(db_path()), before);
    EXPECT_EQ(store().script(p2, "deep").value(), "Old script.");
    EXPECT_EQ(store().sentences(p2, "deep").value(), (Texts{"Old", "script."}));

    db.exec("DROP TRIGGER refuse_save");
    // The same call now succeeds, so the trigger was the only obstacle. The notes and audio of the
    // old script go with it, since they belong to the replaced text.
    ASSERT_TRUE(store().apply_resume_script(book, script("deep")));
    EXPECT_EQ(store().script(p2, "deep").value(), "Rivers carve. Valleys form.");
    EXPECT_EQ(store().teaching_notes(p2, "deep").value(), std::nullopt);
    EXPECT_EQ(db.value("SELECT count(*) FROM audio_cache"), "0");
}

}  // namespace resume_scripts_test
