// The voice and talk-key preferences a session opens with, settled against
// a real library file: which stored values are kept, which are repaired and
// rewritten, and which only fall back without a write.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/controller/stored_preferences.h"
#include "store/tests/store_test_util.h"

namespace stored_preferences_test {

using runtime::controller::parse_key_code;
using runtime::controller::settle_preferences;

// Both helpers go through store(), the same library the tests hand to settle_preferences, so a
// value read back is what the settling left there and not a copy held by the test.
class StoredPreferences : public store_test::Library {
protected:
    // There are two layers: the outer value() unwraps the read itself, and the optional that
    // remains tells an absent key (nullopt) from a stored one.
    std::optional<std::string> setting(const std::string& key) { return store().setting(key).value(); }
    // A failed ASSERT in a void helper returns from the helper alone, so the calling test still
    // runs on, though it is marked as failed.
    void set(const std::string& key, const std::string& value) { ASSERT_TRUE(store().set_setting(key, value)); }
};

TEST_F(StoredPreferences, AFreshLibraryGetsTheDefaultsWritten) {
    auto settled = settle_preferences(store(), "af_heart");
    ASSERT_TRUE(settled) << settled.error().display();
    EXPECT_EQ(settled->voice, "af_heart");
    EXPECT_EQ(settled->hotkey_vk, 120u);
    EXPECT_EQ(setting("voice"), "af_heart");
    EXPECT_EQ(setting("tts_model_id"), "morvane-v1.3");
    EXPECT_EQ(setting("hotkey_vk"), "120");
    EXPECT_EQ(setting("single_hold_key_v1"), "1");
    EXPECT_EQ(setting("hotkey_vk2"), "0");
}

// The mark has to be exactly "1": "true", "yes" and "1 " with a trailing space count as little as
// no mark. The caller passes "am_puck" so that keeping its voice can be told from the fallback
// "af_heart".
TEST_F(StoredPreferences, AStoredVoiceCountsOnlyWhenChosenAndKnown) {
    struct Case {
        std::optional<std::string> explicit_mark;
        std::optional<std::string> stored;
        std::string voice;           // settled
        std::string stored_after;    // "voice" afterwards
    };
    const std::vector<Case> cases = {
        {"1", "bf_isabella", "bf_isabella", "bf_isabella"},
        {"1", "zz_nobody", "af_heart", "af_heart"},
        {"1", std::nullopt, "am_puck", ""},  // the caller's voice stays, nothing written
        {"true", "bf_isabella", "af_heart", "af_heart"},
        {"yes", "bf_isabella", "af_heart", "af_heart"},
        {"1 ", "bf_isabella", "af_heart", "af_heart"},
        {std::nullopt, "bf_isabella", "af_heart", "af_heart"},
    };
    // Every case opens a library of its own, so a row written for one case cannot settle the next.
    // The directory is declared before the library and therefore outlives it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.explicit_mark.value_or("(absent)") + " / " + c.stored.value_or("(absent)"));
        store_test::TempDir dir;
        auto library = store::Store::open_connection(dir.path() / "study.sqlite3");
        ASSERT_TRUE(library);
        if (c.explicit_mark) {
            ASSERT_TRUE(library->set_setting("voice_explicit", *c.explicit_mark));
        }
        if (c.stored) {
            ASSERT_TRUE(library->set_setting("voice", *c.stored));
        }
        auto settled = settle_preferences(*library, "am_puck");
        ASSERT_TRUE(settled) << settled.error().display();
        EXPECT_EQ(settled->voice, c.voice);
        // An absent voice reads as "" here, which is how the third case shows that nothing was
        // written.
        EXPECT_EQ(library->setting("voice").value().value_or(""), c.stored_after);
    }
}

// Three outcomes are told apart by the text left in the library. "+65" parses to 65 and keeps its
// plus, 200 is replaced by "120", and 0, 256 or unparsable text yields 120 while the stored text
// stays as it was.
TEST_F(StoredPreferences, TalkKeyCodesAreKeptRepairedOrIgnored) {
    struct Case {
        std::optional<std::string> stored;
        std::uint32_t code;
        std::string stored_after;
    };
    const std::vector<Case> cases = {
        {"65", 65, "65"},     {"+65", 65, "+65"},   {"32", 32, "32"},   {"131", 131, "131"},
        {"200", 120, "120"},  // a code no key has is repaired
        {"0", 120, "0"},      {"256", 120, "256"},  {"-5", 120, "-5"},  {"abc", 120, "abc"},
        {"", 120, ""},        {"99999999999", 120, "99999999999"},
        {std::nullopt, 120, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(absent)"));
        store_test::TempDir dir;
        auto library = store::Store::open_connection(dir.path() / "study.sqlite3");
        ASSERT_TRUE(library);
        // Marks the single-key migration as done. Without it the settling would replace the stored
        // key with 120, as in TheSingleKeyMigrationRunsOnce, and the rows for 65, 32 and 131 would
        // fail.
        ASSERT_TRUE(library->set_setting("single_hold_key_v1", "1"));
        if (c.stored) {
            ASSERT_TRUE(library->set_setting("hotkey_vk", *c.stored));
        }
        // A second key is stored in every case, to show that it is reset to "0" even where the
        // first key is left untouched.
        ASSERT_TRUE(library->set_setting("hotkey_vk2", "66"));
        auto settled = settle_preferences(*library, "af_heart");
        ASSERT_TRUE(settled) << settled.error().display();
        EXPECT_EQ(settled->hotkey_vk, c.code);
        EXPECT_EQ(library->setting("hotkey_vk").value().value_or(""), c.stored_after);
        EXPECT_EQ(library->setting("hotkey_vk2").value(), "0");
    }
}

// The first settling finds no migration mark, so even the valid key 65 gives way to 120. It leaves
// the mark behind, and so the 66 stored afterwards survives the second settling.
TEST_F(StoredPreferences, TheSingleKeyMigrationRunsOnce) {
    set("hotkey_vk", "65");
    auto first = settle_preferences(store(), "af_heart");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->hotkey_vk, 120u);
    EXPECT_EQ(setting("hotkey_vk"), "120");
    set("hotkey_vk", "66");
    auto second = settle_preferences(store(), "af_heart");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->hotkey_vk, 66u);
}

// The parser checks form and 32-bit range, not whether a key has the code: 4294967295 is the
// largest value that fits and is accepted, one more is refused. Spaces, a second plus and a
// decimal point are refused too.
TEST(ParseKeyCode, DigitsWithAnOptionalPlusAndNoOverflow) {
    EXPECT_EQ(parse_key_code("120"), 120u);
    EXPECT_EQ(parse_key_code("+7"), 7u);
    EXPECT_EQ(parse_key_code("4294967295"), 4294967295u);
    EXPECT_EQ(parse_key_code("4294967296"), std::nullopt);
    EXPECT_EQ(parse_key_code("+"), std::nullopt);
    EXPECT_EQ(parse_key_code("++1"), std::nullopt);
    EXPECT_EQ(parse_key_code(" 1"), std::nullopt);
    EXPECT_EQ(parse_key_code("1.0"), std::nullopt);
}

}  // namespace stored_preferences_test
