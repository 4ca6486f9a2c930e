// The outline steps: `refresh_source_outline` through the dispatcher and the
// re-detection of sections that background recognition runs, over a real
// library file; the tutor model is a loopback chat server.
#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/import/import_outline.h"
#include "import_fixture.h"
#include "ingest/document.h"
#include "ingest/tests/text_pdf.h"
#include "store/setting_keys.h"

namespace source_outline_test {

namespace fs = std::filesystem;
namespace key = store::setting_key;
using commands::Json;
using common::OutlineSection;
using ingest_test::TextPage;
using Event = EventLog::Event;
using Outline = std::vector<OutlineSection>;

// Four pages of plain sentences without a heading or a number. Sections seen in a test that uses
// them therefore come from the stored list, the PDF's bookmarks or the tutor, not from the page
// texts.
const std::vector<std::string> kPlainTexts = {
    "Rivers carry water from the hills down to the sea every day of the year.",
    "The sea gives the water back to the sky, and the sky lets it fall as rain.",
    "Rain fills the rivers again, and the journey of the water starts over.",
    "Some rivers dry up in summer and come back with the autumn storms.",
};

// Makes one page with a single line from each text, so the page count equals the number of texts.
std::vector<TextPage> pages_of(const std::vector<std::string>& texts) {
    std::vector<TextPage> pages;
    for (const auto& text : texts) pages.push_back(TextPage{{text}});
    return pages;
}

struct Bookmark {
    std::string title;
    int page;
    int parent = -1;  // an earlier bookmark's index; -1 for the top level
};

// A PDF with a text line on each page and a bookmark outline, nested where
// a bookmark names a parent (nested bookmarks are the document's lessons).
void write_outlined_pdf(const fs::path& path, const std::vector<std::string>& texts,
                        const std::vector<Bookmark>& bookmarks) {
    // The size is in points and makes a US Letter page; the text below starts one inch from the
    // left and top edges.
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_size(cr, 11);
    for (const auto& text : texts) {
        cairo_move_to(cr, 72, 72);
        cairo_show_text(cr, text.c_str());
        cairo_show_page(cr);
    }
    std::vector<int> ids;
    for (const Bookmark& b : bookmarks) {
        // `ids` grows in the order of the bookmarks, so a parent's index resolves only when the
        // parent comes earlier in the list. An index that is not there yet makes `at` throw
        // instead of nesting the bookmark wrongly.
        int parent = b.parent < 0 ? CAIRO_PDF_OUTLINE_ROOT : ids.at(static_cast<size_t>(b.parent));
        // Cairo counts the pages of a link from 1, as the sections do, so the bookmark's page is
        // passed on unchanged.
        ids.push_back(cairo_pdf_surface_add_outline(surface, parent, b.title.c_str(),
                                                    ("page=" + std::to_string(b.page)).c_str(),
                                                    CAIRO_PDF_OUTLINE_FLAG_OPEN));
    }
    cairo_destroy(cr);
    // Finishing writes the rest of the file. The status is read after that, so that a failed write
    // shows up, and before the surface is destroyed.
    cairo_surface_finish(surface);
    EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
}

// Stores a book with known sections, runs the command on it, and then looks at four results: the
// sections in the library, the settled flag, the events sent to the app and the requests that
// reached the tutor.
class SourceOutline : public ImportTest {
protected:
    // A book stored with these sections whose source is `source`, which must exist.
    std::int64_t book_of(const fs::path& source, const Outline& sections,
                         const std::vector<std::string>& texts = kPlainTexts) {
        // The book goes straight into the library without the import command, so no background
        // step of an import can change the sections before the test does.
        auto id = store().import_book("Rivers", source.string(), "pdf", texts, sections);
        EXPECT_TRUE(id) << id.error().display();
        return id.value_or(0);
    }
    // Each file's last page names it, so no two are one book.
    fs::path pdf_of(const std::string& name, const std::vector<Bookmark>& outline = {}) {
        const fs::path pdf = dir.path() / name;
        std::vector<std::string> texts = kPlainTexts;
        texts.back() += " " + name;
        if (outline.empty())
            ingest_test::write_text_pdf(pdf, pages_of(texts));
        else
            write_outlined_pdf(pdf, texts, outline);
        return pdf;
    }
    // The answer is true when the outline is settled, false when the book still waits for one, and
    // a string starting with "error: " when the command fails.
    Json refresh(std::int64_t book) { return call("refresh_source_outline", {{"bookId", book}}); }
    Event outline_ready(std::int64_t book) { return {"outline:ready", std::to_string(book)}; }
    Outline sections(std::int64_t book) { return store().sections(book).value(); }
    bool settled(std::int64_t book) { return setting(key::source_outline_v6(book)) == "1"; }
};

TEST_F(SourceOutline, ASettledBookAnswersAtOnceEvenWhenItsSectionsChanged) {
    const std::int64_t book = book_of(pdf_of("rivers.pdf"), {});
    // The flag is set first and the sections are changed after it. The command must answer from
    // the flag alone: it sends no event, asks the tutor nothing and leaves the changed sections as
    // they are.
    ASSERT_TRUE(store().set_setting(key::source_outline_v6(book), "1"));
    ASSERT_TRUE(store().save_source_outline(book, {{"chapter", "Water", 1, 4}}));
    EXPECT_EQ(refresh(book), Json(true));
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(sections(book), (Outline{{"chapter", "Water", 1, 4}}));
}

TEST_F(SourceOutline, BooksSettledWithoutTheTutor) {
    const Outline chapters = {{"chapter", "Water", 1, 2}, {"chapter", "Rain", 3, 4}};
    // The file has to exist while its book is stored, so it is written here and removed only after
    // all the books are in the library.
    const fs::path gone = pdf_of("gone.pdf");
    struct Case {
        const char* name;
        fs::path source;
        Outline stored;
    };
    const Case cases[] = {
        // A text book without lessons or numbered headings.
        {"text book", dir.write("rivers.txt", "Rivers and rain."), chapters},
        {"text book without sections", dir.write("rain.md", "Rain and rivers."), {}},
        // A PDF without a document outline keeps stored sections that name no lessons.
        {"pdf with chapters", pdf_of("chapters.pdf"), chapters},
        // A missing source counts as having no document outline.
        {"missing pdf", gone, chapters},
    };
    std::vector<std::int64_t> books;
    for (const Case& c : cases) books.push_back(book_of(c.source, c.stored));
    fs::remove(gone);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(refresh(books[i]), Json(true));
        // Nothing may be printed, not even for the missing PDF. A file that exists but cannot be
        // read is logged instead, as a later test checks.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(settled(books[i]));
        EXPECT_EQ(sections(books[i]), cases[i].stored);
        // Events of the earlier books are still in the log, so only the last one belongs to this
        // book.
        EXPECT_EQ(app.named("outline:ready").back(), outline_ready(books[i]));
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SourceOutline, ADocumentOutlineWithLessonsReplacesStoredLessons) {
    // The extension must be recognised in any mix of upper and lower case; otherwise the bookmarks
    // of the last two files would be ignored.
    for (const char* name : {"lessons.pdf", "Upper.PDF", "Mixed.Pdf"}) {
        SCOPED_TRACE(name);
        const fs::path pdf =
            pdf_of(name, {{"Chapter 1: Water", 1}, {"1.1 Flowing Water", 1, 0}, {"1.2 Falling Rain", 3, 0}});
        // The expected sections are read from the same file by the ingest code, so the test checks
        // that the command stores that outline unchanged. The two assertions below make sure that
        // the nested bookmarks did become lessons, because without lessons the comparison would
        // prove little.
        auto own = ingest::source_outline(pdf).value();
        ASSERT_TRUE(own && !own->empty());
        ASSERT_EQ(std::ranges::count(*own, std::string("lesson"), &OutlineSection::kind), 2);
        // One stored lesson covers the whole book. Stored lessons do not protect themselves
        // against an outline of the document that has lessons too.
        const std::int64_t book = book_of(pdf, {{"lesson", "An older lesson", 1, 4}});
        EXPECT_EQ(refresh(book), Json(true));
        EXPECT_EQ(sections(book), *own);
        EXPECT_TRUE(settled(book));
    }
}

TEST_F(SourceOutline, NumberedHeadingsBecomeLessons) {
    const std::vector<std::string> texts = {
        "1.1 Flowing Water\nRivers carry water from the hills down to the sea.",
        "1.2 Falling Rain\nThe sky lets the water fall again as rain.",
        "1.3 Frozen Water\nIn winter the water of the lakes turns to ice.",
        "1.4 Hidden Water\nSome water sinks into the ground and stays there.",
    };
    // The file holds only the word "numbered", while the headings are in the stored page texts, so
    // the lessons can come only from those texts.
    const std::int64_t book = book_of(dir.write("water.txt", "numbered"), {}, texts);
    EXPECT_EQ(refresh(book), Json(true));
    const Outline saved = sections(book);
    // Asks for at least three of the four headings, which leaves the detection free in how it
    // treats the rest.
    EXPECT_GE(std::ranges::count(saved, std::string("lesson"), &OutlineSection::kind), 3);
    EXPECT_TRUE(settled(book));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SourceOutline, UnreadablePdfIsLoggedAndTreatedAsHavingNoOutline) {
    // The file starts like a PDF but has no structure behind the header, so opening it fails,
    // unlike a file that is missing.
    const fs::path broken = dir.write("broken.pdf", "%PDF-1.4 not really a PDF");
    const std::int64_t book = book_of(broken, {{"chapter", "Water", 1, 4}});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(refresh(book), Json(true));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // The failure goes to the error output only. The command still answers true and the stored
    // chapter stays.
    EXPECT_TRUE(printed.starts_with("Could not read the book's contents: ")) << printed;
    EXPECT_EQ(sections(book), (Outline{{"chapter", "Water", 1, 4}}));
}

TEST_F(SourceOutline, Errors) {
    EXPECT_EQ(refresh(12345), Json("error: Book not found"));
    // The argument's type is checked before any book is looked up, so the message names the
    // argument and the type it should have.
    EXPECT_EQ(call("refresh_source_outline", {{"bookId", "one"}}),
              Json("error: invalid args `bookId` for command `refresh_source_outline`: invalid type: string \"one\", "
                   "expected i64"));
    // Empties the session while holding the runtime's lock, which is the state before the runtime
    // was started.
    app_state.runtime.lock().session().reset();
    EXPECT_EQ(refresh(1), Json("error: Start the runtime first."));
}

// The tutor's answer to one excerpt request.
llmtest::Reply outline_reply(const Json& rows) { return llmtest::Reply::pieces({"The outline: " + rows.dump()}); }

TEST_F(SourceOutline, APdfWithNothingToGoOnIsHandedToTheTutor) {
    const std::int64_t book = book_of(pdf_of("plain.pdf"), {});
    server.push(outline_reply(Json::array()));
    server.push(outline_reply(Json::array()));
    EXPECT_EQ(refresh(book), Json(false));
    // These four pages are sent as two excerpts, so each complete run below needs two replies in
    // the queue. Empty lists are valid answers, but they give no outline, and the book stays
    // unsettled.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(settled(book));
    EXPECT_TRUE(app.events().empty());

    // A failed request is the command's error; the book stays waiting.
    EXPECT_TRUE(refresh(book).get<std::string>().starts_with(
        "error: Could not build the book's contents: The tutor's address does not answer as a chat-completions "
        "server (HTTP 404)."));
    EXPECT_FALSE(settled(book));

    server.push(outline_reply(Json::parse(R"([{"kind":"chapter","title":"Flowing Water","page":1}])")));
    server.push(outline_reply(Json::parse(R"([{"kind":"chapter","title":"Falling Rain","page":3}])")));
    EXPECT_EQ(refresh(book), Json(true));
    // The tutor names only the page where a chapter starts. Each chapter ends just before the next
    // one, so the first covers pages 1 to 2, and the last runs to the end of the book, page 4.
    EXPECT_EQ(sections(book), (Outline{{"chapter", "Flowing Water", 1, 2}, {"chapter", "Falling Rain", 3, 4}}));
    EXPECT_TRUE(settled(book));
    // There is one event after three refreshes: neither the empty answers nor the failed request
    // announced anything.
    EXPECT_EQ(app.events(), std::vector<Event>{outline_ready(book)});
}

TEST_F(SourceOutline, AGuessedOutlineIsInferredAfterTheImport) {
    const fs::path pdf = dir.path() / "physics.pdf";
    // The headings on pages 1 and 3 let the import guess an outline by itself. The tutor's titles
    // below differ from them, so the final sections show which of the two was kept.
    ingest_test::write_text_pdf(pdf, {TextPage{{"Chapter 1: Motion", "A body at rest stays at rest unless a force acts."}},
                                      TextPage{{"Speed is distance divided by time, and velocity has a direction."}},
                                      TextPage{{"Chapter 2: Energy", "Energy can change its form but is never lost."}},
                                      TextPage{{"Work moves a body along a force. Power is work per second."}}});
    // The replies are queued before the import, because its background task may ask for them as
    // soon as the book is stored.
    server.push(outline_reply(Json::parse(R"([{"kind":"chapter","title":"Forces","page":1}])")));
    server.push(outline_reply(Json::parse(R"([{"kind":"chapter","title":"Power","page":3}])")));
    Json id = import(pdf);
    ASSERT_TRUE(id.is_number_integer()) << id.dump();
    const std::int64_t book = id.get<std::int64_t>();
    // The outline is inferred after the import has already answered, so the events and sections
    // are final only once the background tasks have ended.
    wait_for_background_tasks();
    EXPECT_EQ(app.events(), std::vector<Event>{outline_ready(book)});
    EXPECT_EQ(sections(book), (Outline{{"chapter", "Forces", 1, 2}, {"chapter", "Power", 3, 4}}));
    EXPECT_EQ(setting(key::ai_outline_pending_v1(book)), "0");

    // Without an answer from the tutor the book keeps waiting for the next import.
    ASSERT_TRUE(store().set_setting(key::ai_outline_pending_v1(book), "1"));
    ::testing::internal::CaptureStderr();
    // Runs the task directly on this thread with no reply left in the queue, so its request to the
    // tutor fails.
    commands::import_outline_task(&app, database, narration, book);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(printed.starts_with("Could not infer document outline: ")) << printed;
    // The flag stays at 1 so the work can be tried again, and the event count below shows that the
    // failure sent no second event.
    EXPECT_EQ(setting(key::ai_outline_pending_v1(book)), "1");
    EXPECT_EQ(app.events().size(), 1u);
}

TEST_F(SourceOutline, RedetectionFromPages) {
    // Puts the heading on a line of its own, followed by an ordinary sentence.
    auto chapter_page = [](int n, const char* title) {
        return fmt::format("Chapter {}: {}\nThe water of this chapter moves from the hills to the sea.", n, title);
    };
    // The headings are on pages 1 and 3, so detection gives two sections, pages 1 to 2 and 3 to 4.
    // The list below has a single heading and is used for the case where too little is found.
    const std::vector<std::string> two = {chapter_page(1, "Flowing Water"), "More about rivers.",
                                          chapter_page(2, "Falling Rain"), "More about rain."};
    const std::vector<std::string> one = {chapter_page(1, "Flowing Water"), "More about rivers.",
                                          "More about rain.", "The end."};
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        Outline stored;
        bool replaced;
    };
    // The cases fix the rule: at least two detected sections are needed, titles that are only page
    // numbers always give way, and real titles give way only to a longer list. Two detected
    // chapters therefore replace one stored chapter but not two.
    const Case cases[] = {
        {"one useful section", one, {}, false},
        {"placeholders give way", two, {{"lesson", "Page 1", 1, 2}, {"lesson", "page 3", 3, 4}}, true},
        {"nothing stored", two, {}, true},
        {"real titles of the same count stay", two, {{"chapter", "Rivers", 1, 2}, {"chapter", "Rain", 3, 4}}, false},
        {"real titles give way to a longer list", two, {{"chapter", "Everything", 1, 4}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t book = book_of(dir.write(std::string(c.name) + ".txt", c.name), c.stored, c.texts);
        // The events of earlier cases stay in the log, so each case compares with the count before
        // its own run.
        const std::size_t before = app.events().size();
        auto redetected = commands::redetect_outline_from_pages(store(), &app, book);
        ASSERT_TRUE(redetected) << redetected.error().display();
        if (c.replaced) {
            EXPECT_EQ(sections(book), (Outline{{"chapter", "Chapter 1: Flowing Water", 1, 2},
                                               {"chapter", "Chapter 2: Falling Rain", 3, 4}}));
            EXPECT_EQ(app.events().size(), before + 1);
            EXPECT_EQ(app.events().back(), outline_ready(book));
        } else {
            // Keeping the old sections is a success as well, but without an event, since nothing
            // has changed for the app.
            EXPECT_EQ(sections(book), c.stored);
            EXPECT_EQ(app.events().size(), before);
        }
    }
}

}  // namespace source_outline_test
