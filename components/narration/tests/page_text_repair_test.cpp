// Page text repair with the real page renderer and tesseract on PDFs drawn
// by the test: corrupted pages recognised and stored (Hindi ones with the
// Hindi language), unusable sources refused, a script written before the
// recognition discarded once, and the background recognition of weak pages
// that keeps an edit made while it ran and leaves a failed page eligible.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ingest/tests/scan_pdf.h"
#include "ingest/text_quality.h"
#include "narration/narration.h"
#include "narration/page_text_repair.h"
#include "runtime/tests/support/real_ocr.h"
#include "runtime/tests/support/runtime_rig.h"
#include "store/setting_keys.h"

namespace page_text_repair_test {

namespace fs = std::filesystem;
namespace key = store::setting_key;
using namespace std::chrono_literals;
using answer::prompts::Mode;

// Glyph codes where text should be: the extractor's output of a scan.
const std::string kGarbled = "(cid:12)(cid:15)(cid:20) (cid:33)(cid:7)";
const std::string kLegacyPrefix(ingest::kUnconvertedLegacyPrefix);

// A page that is a picture of `picture` (ingest_test::write_scan_pdf).
void write_scan(const fs::path& path, const std::string& picture, const std::string& font = "DejaVu Sans 28",
                const std::string& text_layer = "", const std::string& text_font = "Helvetica") {
    ingest_test::write_scan_pdf(path, picture, font, 612, 396, text_layer, text_font);
}

// One page without any picture.
void write_blank_pdf(const fs::path& path) {
    ingest_test::MiniPdf pdf;
    pdf.flat_pages({"<< >> /MediaBox [0 0 612 396]"});
    pdf.write(path);
}

using runtime::testing::use_real_ocr;

class PageTextRepair : public runtime::testing::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        if (HasFatalFailure()) return;
        use_real_ocr();
    }
    void TearDown() override {
        // A recognition thread must not outlive the library folder.
        EXPECT_TRUE(recognition_ended());
        RuntimeTest::TearDown();
    }

    // A book of `texts` whose source is the file `source` (written by the caller).
    std::vector<store::PageRecord> book(const fs::path& source, const std::vector<std::string>& texts) {
        auto id = store().import_book("Scanned book", source.string(), "pdf", texts, {});
        EXPECT_TRUE(id) << id.error().display();
        book_ = id.value_or(-1);
        return store().pages(book_).value();
    }
    // A book whose one page is a picture of `picture`, with `text` extracted.
    store::PageRecord scanned(const std::string& name, const std::string& picture, const std::string& text,
                              const std::string& text_layer = "", const std::string& text_font = "Helvetica") {
        const fs::path pdf = dir_.path() / (name + ".pdf");
        write_scan(pdf, picture, "DejaVu Sans 28", text_layer, text_font);
        return book(pdf, {text}).at(0);
    }
    std::string stored_text(const store::PageRecord& page) {
        return store_test::RawDb(db_path()).value(fmt::format("SELECT text FROM page WHERE id={}", page.id));
    }
    std::optional<std::string> setting(const std::string& name) { return store().setting(name).value(); }
    bool recognition_ended() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (narration().background_recognition_running()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::int64_t book_ = 0;
};

TEST_F(PageTextRepair, CorruptedPageIsRecognisedAndItsOldScriptDiscardedOnce) {
    store::PageRecord page = scanned("plants", "Plants make their own food\nfrom sunlight and water.", kGarbled);
    auto repaired = narration().repair_corrupted_page(store(), book_, page);
    ASSERT_TRUE(repaired) << repaired.error().display();
    EXPECT_NE(page.text.find("Plants make their own food"), std::string::npos) << page.text;
    EXPECT_EQ(stored_text(page), page.text);
    EXPECT_EQ(setting(key::vision_ocr_updated_v1(page.id)), "1");

    // The text no longer looks corrupted: a second repair changes nothing.
    const std::string recognised = page.text;
    ASSERT_TRUE(narration().repair_corrupted_page(store(), book_, page));
    EXPECT_EQ(page.text, recognised);

    // A script cached from the garbled text goes once, with its audio.
    auto cached = [&] { return store().script(page.id, "exam").value().has_value(); };
    save_script(page, Mode::Exam, {"Old script."});
    cache_sentence_audio(book_, page, Mode::Exam, 0, "Old script.", runtime::testing::level_audio(10, 0.5f));
    ASSERT_TRUE(runtime::narration::invalidate_scripts_after_ocr(store(), page.id, Mode::Exam, {page}));
    EXPECT_FALSE(cached());
    EXPECT_EQ(store().audio_path(page.id, "exam", 0, voice_key(book_, page, "Old script.")).value(), std::nullopt);
    EXPECT_EQ(setting(key::vision_ocr_applied_v1(page.id, "exam", page.id)), "1");
    save_script(page, Mode::Exam, {"New script."});
    ASSERT_TRUE(runtime::narration::invalidate_scripts_after_ocr(store(), page.id, Mode::Exam, {page}));
    EXPECT_TRUE(cached());
    // Another style's script has its own once.
    save_script(page, Mode::Plain, {"Plain script."});
    ASSERT_TRUE(runtime::narration::invalidate_scripts_after_ocr(store(), page.id, Mode::Plain, {page}));
    EXPECT_FALSE(store().script(page.id, "plain").value().has_value());
}

TEST_F(PageTextRepair, UnusableSourcesAndResultsFailWithTheUnreadablePageMessage) {
    const std::string unreadable =
        "Page 1 has unreadable text and could not be recognized. Check that the source PDF is available and the page "
        "is legible, then retry.";
    // A text file cannot be recognised; neither can a PDF that is gone.
    const fs::path text_file = dir_.path() / "notes.txt";
    store_test::write_file(text_file, "Plain notes");
    store::PageRecord from_text = book(text_file, {kGarbled}).at(0);
    auto refused = narration().repair_corrupted_page(store(), book_, from_text);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), unreadable);

    store::PageRecord gone = scanned("gone", "Some words here", kGarbled);
    fs::remove(dir_.path() / "gone.pdf");
    refused = narration().repair_corrupted_page(store(), book_, gone);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), unreadable);
    EXPECT_EQ(stored_text(gone), kGarbled);

    // Recognised text with fewer than four letters or digits is no better.
    store::PageRecord short_text = scanned("short", "A 1", kGarbled);
    refused = narration().repair_corrupted_page(store(), book_, short_text);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), unreadable);
    EXPECT_EQ(stored_text(short_text), kGarbled);

    auto missing = narration().repair_corrupted_page(store(), 999999, short_text);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Book not found");
}

TEST_F(PageTextRepair, BlankAndEditedPagesAreWrittenOnlyOverTheTextTheyHad) {
    // Recognised as blank: stored as blank.
    store::PageRecord blank = scanned("blank", "", kGarbled);
    ASSERT_TRUE(narration().repair_corrupted_page(store(), book_, blank));
    EXPECT_EQ(blank.text, "");
    EXPECT_EQ(stored_text(blank), "");
    EXPECT_EQ(setting(key::vision_ocr_updated_v1(blank.id)), "1");

    // The learner replaced the text after the caller read the page: the
    // edit stays and the caller gets it.
    store::PageRecord edited = scanned("edited", "Plants make their own food\nfrom sunlight and water.", kGarbled);
    ASSERT_TRUE(store().update_page_text(edited.id, "Text the learner typed in."));
    ASSERT_TRUE(narration().repair_corrupted_page(store(), book_, edited));
    EXPECT_EQ(edited.text, "Text the learner typed in.");
    EXPECT_EQ(stored_text(edited), "Text the learner typed in.");
    EXPECT_EQ(setting(key::vision_ocr_updated_v1(edited.id)), std::nullopt);
}

TEST_F(PageTextRepair, LegacyHindiPagesAreRecognisedAsHindi) {
    // A legacy-font text layer over a picture of Devanagari.
    const fs::path pdf = dir_.path() / "hindi.pdf";
    write_scan(pdf, "\u092D\u093E\u0930\u0924 \u090F\u0915 \u0935\u093F\u0936\u093E\u0932 \u0926\u0947\u0936 \u0939\u0948",
               "Lohit Devanagari 28", "7777", "KrutiDev010");
    store::PageRecord hindi = book(pdf, {kLegacyPrefix + "7777"}).at(0);
    ASSERT_TRUE(narration().repair_corrupted_page(store(), book_, hindi));
    EXPECT_NE(hindi.text.find("\u092D\u093E\u0930\u0924"), std::string::npos) << hindi.text;
    EXPECT_EQ(stored_text(hindi), hindi.text);
    EXPECT_EQ(setting(key::book_source_language(book_)), "hin");
    EXPECT_EQ(setting(key::vision_ocr_updated_v1(hindi.id)), "1");

    store::PageRecord latin = scanned("latin", "Rivers 2024", kLegacyPrefix + "7777", "7777", "KrutiDev010");
    auto refused = narration().repair_corrupted_page(store(), book_, latin);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Could not recognize Hindi text on page 1. Check the scan quality and retry.");
    EXPECT_EQ(setting(key::book_source_language(book_)), std::nullopt);
}

TEST_F(PageTextRepair, BackgroundRecognitionReplacesAWeakPageOnce) {
    const store::PageRecord other = scanned("other", "Rivers flow into the sea", "Rivers flow");
    const std::int64_t other_book = book_;
    store::PageRecord weak = scanned("weak", "Plants make their own food\nfrom sunlight and water every day.",
                                     "Plants make food");

    narration().improve_difficult_page(store(), book_, weak);
    // One at a time: the second weak page is not started and keeps no marker.
    narration().improve_difficult_page(store(), other_book, other);
    ASSERT_TRUE(recognition_ended());
    EXPECT_NE(stored_text(weak).find("sunlight and water every day"), std::string::npos) << stored_text(weak);
    EXPECT_EQ(setting(key::vision_ocr_updated_v1(weak.id)), "1");
    EXPECT_EQ(setting(key::vision_ocr_v1_page(weak.id)), "1");
    EXPECT_EQ(setting(key::vision_ocr_v1_page(other.id)), std::nullopt);

    // Tried once: the marker stops a second attempt.
    narration().improve_difficult_page(store(), book_, weak);
    EXPECT_FALSE(narration().background_recognition_running());

    // A clean page of eight words or more is left alone.
    store::PageRecord clean = scanned("clean", "Anything", "Plants make their own food from sunlight and water.");
    narration().improve_difficult_page(store(), book_, clean);
    EXPECT_FALSE(narration().background_recognition_running());
}

TEST_F(PageTextRepair, EditDuringBackgroundRecognitionIsKept) {
    store::PageRecord weak = scanned("weak", "Plants make their own food\nfrom sunlight and water every day.",
                                     "Plants make food");
    narration().improve_difficult_page(store(), book_, weak);
    ASSERT_TRUE(narration().background_recognition_running());
    ASSERT_TRUE(store().update_page_text(weak.id, "The learner's own page text."));
    ASSERT_TRUE(recognition_ended());
    EXPECT_EQ(stored_text(weak), "The learner's own page text.");
    EXPECT_EQ(setting(key::vision_ocr_updated_v1(weak.id)), std::nullopt);
    // Nothing was decided about the page, so it is tried again later.
    EXPECT_EQ(setting(key::vision_ocr_v1_page(weak.id)), std::nullopt);
}

TEST_F(PageTextRepair, FailedOrPicturelessBackgroundRecognitionLeavesThePageEligible) {
    // Page 2 of a one-page scan: the renderer fails.
    const fs::path pdf = dir_.path() / "one-page.pdf";
    write_scan(pdf, "Plants make their own food");
    const store::PageRecord missing = book(pdf, {"Plants make their own food and grow tall.", kGarbled}).at(1);
    ::testing::internal::CaptureStderr();
    narration().improve_difficult_page(store(), book_, missing);
    const bool ended = recognition_ended();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_NE(errors.find("Background page recognition unavailable: "), std::string::npos) << errors;
    EXPECT_EQ(setting(key::vision_ocr_v1_page(missing.id)), std::nullopt);
    EXPECT_EQ(stored_text(missing), kGarbled);

    // A weak page whose PDF page holds no picture is not recognised.
    const fs::path blank = dir_.path() / "blank.pdf";
    write_blank_pdf(blank);
    const store::PageRecord pictureless = book(blank, {"Few words here"}).at(0);
    narration().improve_difficult_page(store(), book_, pictureless);
    ASSERT_TRUE(recognition_ended());
    EXPECT_EQ(setting(key::vision_ocr_v1_page(pictureless.id)), std::nullopt);
    EXPECT_EQ(stored_text(pictureless), "Few words here");
}

TEST(PageTextMeasures, DifficultPages) {
    struct Case {
        std::string text;
        bool difficult;
    };
    const Case cases[] = {
        {"one two three four five six seven", true},
        {"one two three four five six seven eight", false},
        {"one two three four five six seven eight \u25A1", true},
        {"one two three four five six seven eight \uE001", true},
        {kGarbled + " one two three four five six seven eight", true},
        // Forty bytes or more, under a third letters and digits.
        {"a - b - c - d - e - f - g - h - i - j - k - l ----", true},
        {"a - b - c - d - e - f - g - h", false},
        {"Plants make their own food from sunlight and water.", false},
    };
    for (const Case& c : cases) EXPECT_EQ(runtime::narration::page_text_is_difficult(c.text), c.difficult) << c.text;
    // Letters, combining vowel signs (alphabetic) and digits of any script.
    EXPECT_EQ(runtime::narration::alphanumeric_count("A1 \u0915\u093E! \u0967 -"), 5u);
    EXPECT_EQ(runtime::narration::word_count(" a\u3000b\n c "), 3u);
}

}  // namespace page_text_repair_test
