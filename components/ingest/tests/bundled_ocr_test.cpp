// The OCR runner against real child processes: stand-in renderer and
// tesseract scripts for the failure roads, and the real foliosnap and
// tesseract for recognition.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "fixtures/temp_dir.h"
#include "ingest/bundled_ocr.h"
#include "pdf_fixtures/pdf_fixtures.h"

namespace bundled_ocr_test {

namespace fs = std::filesystem;
namespace ocr = ingest::bundled_ocr;
using namespace std::chrono_literals;

// Build output with the real programs and language data; use_real links to its entries.
const fs::path kBuiltResources = fs::path(QD_BINARY_DIR) / "resources" / "ocr";

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The resources folder can be set once per process: every test of this
// program shares one folder and puts into it the programs it needs.
class ResourceFolder : public ::testing::Environment {
public:
    static ResourceFolder* instance;
    // The process id in the name keeps test programs that run at the same time apart.
    fs::path dir = fs::temp_directory_path() / ("qd-ocr-resources-" + std::to_string(::getpid()));
    // What the runner reports before any folder is set; it can only be read at the start of SetUp.
    fs::path fallback;

    void SetUp() override {
        // Must come before the first set_ocr_resource_dir, after which the default can no longer
        // be seen.
        fallback = ocr::ocr_resource_dir();
        fs::remove_all(dir);
        fs::create_directories(dir);
        ocr::set_ocr_resource_dir(dir);
        // If this call did take effect, the runner would look in a folder without the programs,
        // and DevelopmentBuildsFallBackToTheBuildResources would fail.
        ocr::set_ocr_resource_dir("/elsewhere");  // later calls change nothing
    }
    // remove_all deletes symlinks without following them, so the built resources behind the links
    // stay.
    void TearDown() override { fs::remove_all(dir); }

    void use_real(const std::string& name) {
        // create_symlink fails when the name exists, and an earlier test may have left a script or
        // a link here.
        fs::remove(dir / name);
        fs::create_symlink(fs::canonical(kBuiltResources / name), dir / name);
    }
    void use_script(const std::string& name, const std::string& body) {
        // Needed before writing: the name may be a link to the real program, and opening it for
        // output would overwrite the built file through the link.
        fs::remove(dir / name);
        // The unnamed stream closes at the end of this statement, so the script is complete before
        // anything runs it.
        std::ofstream(dir / name) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(dir / name, fs::perms::owner_all);
    }
    void use_all_real() {
        for (const char* name : {"foliosnap", "tesseract", "tessdata"}) use_real(name);
    }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object and returns the same pointer, so nothing here deletes it.
ResourceFolder* ResourceFolder::instance =
    static_cast<ResourceFolder*>(::testing::AddGlobalTestEnvironment(new ResourceFolder));

// Gives each test the real programs, a work folder, a two-page blank PDF and a TMPDIR of its own.
// Tests then swap in scripts for the programs they want to misbehave.
class BundledOcr : public ::testing::Test {
protected:
    void SetUp() override {
        // The resource folder outlives each test, so scripts left by the previous one must be
        // replaced first.
        resources().use_all_real();
        work_ = scratch_.path();
        fs::create_directories(work_ / "tmp");
        // The runner's temporary images go here, where the test can see them.
        const char* tmpdir = std::getenv("TMPDIR");
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned.
        old_tmpdir_ = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
        ::setenv("TMPDIR", (work_ / "tmp").c_str(), 1);
        pdf_ = work_ / "page.pdf";
        ASSERT_TRUE(fixtures::write_blank_pdf(pdf_, {{288, 200}, {288, 200}}));
    }
    void TearDown() override {
        // The time limit and the environment belong to the whole process; a shortened limit would
        // otherwise carry over into later tests.
        ocr::set_run_time_limit(120s);
        ::unsetenv("OPENAI_API_KEY");
        if (old_tmpdir_) ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

    static ResourceFolder& resources() { return *ResourceFolder::instance; }
    // Meaningful only because SetUp points TMPDIR at this folder: whatever the runner leaves
    // behind shows up here.
    bool temp_folder_empty() const { return fs::is_empty(work_ / "tmp"); }

    // Stand-ins that record their arguments and environment to files in the
    // work folder, one file per run.
    void use_recording_stand_ins(const std::string& tsv, const std::string& render_delay = "0") {
        std::string log = (work_ / "log").string();
        // The shell's `$$` is the script's own process id, which gives each run its own log file.
        // The log holds the variables with the three prefixes, then the mode of the output folder.
        // The delay comes before the image is written, so two runs can be made to overlap.
        resources().use_script("foliosnap",
                               "out=\"" + log + ".render.$$\"\n"
                               "env | grep -E '^(QUORINDEL_|OMP_|OPENAI_)' | sort > \"$out\"\n"
                               "stat -c 'mode=%a' \"$(dirname \"$QUORINDEL_FIGURE_OUTPUT\")\" >> \"$out\"\n"
                               "sleep " + render_delay + "\n"
                               "printf png > \"$QUORINDEL_FIGURE_OUTPUT\"");
        std::ofstream(work_ / "canned.tsv") << tsv;
        fs::create_directories(work_ / "tessdata");
        for (const char* language : {"eng", "hin", "spa", "fra"})
            std::ofstream(work_ / "tessdata" / (std::string(language) + ".traineddata")) << "x";
        resources().use_script("tesseract",
                               "out=\"" + log + ".tess.$$\"\n"
                               "for a in \"$@\"; do echo \"arg=$a\"; done > \"$out\"\n"
                               "env | grep -E '^(QUORINDEL_|OMP_|OPENAI_)' | sort >> \"$out\"\n"
                               "[ \"$(cat \"$1\")\" = png ] && echo image=present >> \"$out\"\n"
                               "cat \"" + (work_ / "canned.tsv").string() + "\"");
        // Removes only the link, not the data behind it; the next SetUp links the real data again.
        fs::remove(resources().dir / "tessdata");
        fs::create_directory_symlink(work_ / "tessdata", resources().dir / "tessdata");
    }
    // Returns the contents of each log of one kind, in the unspecified order of
    // directory_iterator, so callers must not rely on which run comes first.
    std::vector<std::string> logs(const std::string& kind) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(work_))
            if (entry.path().filename().string().starts_with("log." + kind + ".")) found.push_back(read_file(entry.path()));
        return found;
    }

    test_support::TempDir scratch_{"qd-ocr"};
    fs::path work_, pdf_;
    std::optional<std::string> old_tmpdir_;
};

TEST_F(BundledOcr, DevelopmentBuildsFallBackToTheBuildResources) {
    EXPECT_EQ(resources().fallback, kBuiltResources);
    // Also shows that the second call in ResourceFolder::SetUp changed nothing.
    EXPECT_EQ(ocr::ocr_resource_dir(), resources().dir);
}

TEST_F(BundledOcr, CountsPagesThroughTheRenderer) {
    auto count = ocr::pdf_page_count(pdf_);
    ASSERT_TRUE(count.has_value()) << count.error().display();
    EXPECT_EQ(*count, 2u);

    auto missing = ocr::pdf_page_count(work_ / "absent.pdf");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "Opening PDF: No such file or directory");

    std::ofstream(work_ / "broken.pdf") << "not a pdf";
    auto broken = ocr::pdf_page_count(work_ / "broken.pdf");
    ASSERT_FALSE(broken.has_value());
    // The real renderer says nothing about a file it cannot open; its exit status stands in.
    EXPECT_TRUE(broken.error().display().starts_with("Reading PDF page count: Local page recognition failed: "))
        << broken.error().display();
    // The prefix check above would pass with an empty reason; this one requires some text after
    // it.
    EXPECT_NE(broken.error().display(), "Reading PDF page count: Local page recognition failed: ");
}

TEST_F(BundledOcr, RunsTheChildrenWithTheirContract) {
    ::setenv("OPENAI_API_KEY", "sk-test-secret", 1);
    // The 2400 x 3000 page row makes the word's left edge 1200 / 2400 = 0.5. The API key set above
    // is bait: it must not reach either child.
    use_recording_stand_ins(
        "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
        "1\t1\t0\t0\t0\t0\t0\t0\t2400\t3000\t-1\t\n"
        "5\t1\t1\t1\t1\t1\t1200\t300\t240\t60\t96\tHola\n");
    // Pages count from 0 here and from 1 for the renderer, so index 1 must arrive as "2" below.
    auto page = ocr::scanned_pdf_page_with_boxes(pdf_, 1, "es-ES");
    ASSERT_TRUE(page.has_value()) << page.error().display();
    EXPECT_EQ(page->text, "Hola");
    ASSERT_EQ(page->boxes.size(), 1u);
    EXPECT_FLOAT_EQ(page->boxes[0].left, 0.5f);

    auto renders = logs("render");
    auto recognitions = logs("tess");
    ASSERT_EQ(renders.size(), 1u);
    ASSERT_EQ(recognitions.size(), 1u);
    std::istringstream render(renders[0]);
    std::map<std::string, std::string> vars;
    // Splits at the first '=', so a value that itself contains '=' stays whole. The mode line
    // written by stat has the same form and lands in the map too.
    for (std::string line; std::getline(render, line);) vars[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    EXPECT_EQ(vars["QUORINDEL_FIGURE_PDF"], fs::canonical(pdf_).string());
    EXPECT_EQ(vars["QUORINDEL_FIGURE_PAGE"], "2");
    EXPECT_EQ(vars["QUORINDEL_FIGURE_DPI"], "300");
    EXPECT_EQ(vars["mode"], "700");  // a private folder
    EXPECT_FALSE(vars.contains("OPENAI_API_KEY"));
    EXPECT_FALSE(vars.contains("QUORINDEL_FIGURE_COUNT"));
    // The thread limit is meant for tesseract alone; its log below must contain it.
    EXPECT_FALSE(vars.contains("OMP_THREAD_LIMIT"));
    fs::path image = vars["QUORINDEL_FIGURE_OUTPUT"];
    // The image sits in a folder of its own directly under TMPDIR, hence two steps up.
    EXPECT_EQ(image.parent_path().parent_path(), fs::canonical(work_ / "tmp"));
    std::string prefix = "quorindel-ocr-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(image.filename().string().starts_with(prefix)) << image;
    EXPECT_TRUE(image.filename().string().ends_with(".png")) << image;

    std::string tessdata = (resources().dir / "tessdata").string();
    // Comparing the whole log also catches extras: one more argument, or a leaked variable with a
    // logged prefix, fails the test. The hint "es-ES" puts spa first, and "image=present" shows
    // that the image still exists while tesseract runs.
    EXPECT_EQ(recognitions[0], "arg=" + image.string() +
                                   "\narg=stdout\narg=--tessdata-dir\narg=" + tessdata +
                                   "\narg=--oem\narg=1\narg=-l\narg=spa+eng+fra+hin\narg=-c\narg=tessedit_create_tsv=1"
                                   "\narg=-c\narg=tessedit_create_txt=0\nOMP_THREAD_LIMIT=2\nimage=present\n");
    EXPECT_TRUE(temp_folder_empty());
}

TEST_F(BundledOcr, ConcurrentRecognitionsUseTheirOwnImages) {
    // The 0.3 second delay keeps both renderers busy at once, so a shared image name could
    // collide.
    use_recording_stand_ins("5\t1\t1\t1\t1\t1\t1\t1\t1\t1\t90\tword\n", "0.3");
    common::Result<std::string> first, second;
    // Each thread writes only its own result, and both are joined before either is read.
    std::thread a([&] { first = ocr::scanned_pdf_single_page(pdf_, 0); });
    std::thread b([&] { second = ocr::scanned_pdf_page_with_language(pdf_, 0, "hi-IN"); });
    a.join();
    b.join();
    ASSERT_TRUE(first.has_value()) << first.error().display();
    ASSERT_TRUE(second.has_value()) << second.error().display();
    EXPECT_EQ(*first, "word");
    auto renders = logs("render");
    ASSERT_EQ(renders.size(), 2u);
    // Cuts the output path's line out of a log, up to its newline.
    auto output_of = [](const std::string& log) {
        auto at = log.find("QUORINDEL_FIGURE_OUTPUT=");
        return log.substr(at, log.find('\n', at) - at);
    };
    EXPECT_NE(output_of(renders[0]), output_of(renders[1]));
    EXPECT_TRUE(temp_folder_empty());
}

TEST_F(BundledOcr, FailuresCarryTheirReason) {
    // `arrange` breaks one program or data folder after the real ones are back in place; `message`
    // is the full error text expected.
    struct Case {
        const char* name;
        std::function<void(ResourceFolder&)> arrange;
        std::string message;
    };
    // A child's stderr is passed on as written, final newline included; a silent child is
    // described by its exit status or signal. Invalid UTF-8 is replaced with U+FFFD in an error
    // message but refused in the recognised table. A missing renderer shows up only when it is
    // started, while missing tesseract or language data gives the reinstall message.
    const Case cases[] = {
        {"renderer fails with a message",
         [](ResourceFolder& r) { r.use_script("foliosnap", "echo 'page exploded' >&2; exit 1"); },
         "Rendering scanned page: Local page recognition failed: page exploded\n"},
        {"renderer fails silently", [](ResourceFolder& r) { r.use_script("foliosnap", "exit 1"); },
         "Rendering scanned page: Local page recognition failed: foliosnap exited with status 1"},
        {"renderer is killed", [](ResourceFolder& r) { r.use_script("foliosnap", "kill -9 $$"); },
         "Rendering scanned page: Local page recognition failed: foliosnap was ended by signal 9"},
        {"renderer missing", [](ResourceFolder& r) { fs::remove(r.dir / "foliosnap"); },
         "Rendering scanned page: Starting bundled OCR: No such file or directory"},
        {"tesseract fails", [](ResourceFolder& r) { r.use_script("tesseract", "printf 'bad \\377 data' >&2; exit 3"); },
         "Local page recognition failed: bad \xEF\xBF\xBD data"},
        {"tesseract answers with bytes that are not UTF-8",
         [](ResourceFolder& r) { r.use_script("tesseract", "printf 'level\\tx\\n\\377\\n'"); },
         "Decoding recognized TSV: the output is not valid UTF-8"},
        {"tesseract missing", [](ResourceFolder& r) { fs::remove(r.dir / "tesseract"); },
         "The app's offline OCR resources are missing. Reinstall the complete Quorindel package."},
        {"language data missing",
         [this](ResourceFolder& r) {
             // Without fra the data is incomplete, and that is an error even though no language
             // hint is given.
             fs::remove(r.dir / "tessdata");
             fs::create_directories(work_ / "partial");
             for (const char* language : {"eng", "hin", "spa"})
                 std::ofstream(work_ / "partial" / (std::string(language) + ".traineddata")) << "x";
             fs::create_directory_symlink(work_ / "partial", r.dir / "tessdata");
         },
         "The app's offline OCR resources are missing. Reinstall the complete Quorindel package."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case, so each one has a single broken part.
        resources().use_all_real();
        c.arrange(resources());
        auto page = ocr::scanned_pdf_page_with_boxes(pdf_, 0, std::nullopt);
        ASSERT_FALSE(page.has_value());
        EXPECT_EQ(page.error().display(), c.message);
        // The temporary image and its folder must be gone after a failure as well.
        EXPECT_TRUE(temp_folder_empty());
    }

    // The language data is still incomplete from the last case, yet the error names the PDF:
    // opening it is checked first.
    auto missing = ocr::scanned_pdf_single_page(work_ / "absent.pdf", 0);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "Opening scanned PDF: No such file or directory");
}

TEST_F(BundledOcr, AHangingChildIsKilledAtTheLimit) {
    ocr::set_run_time_limit(3s);  // room for the real renderer on a loaded machine
    // The stand-in's own child keeps the pipes open too.
    resources().use_script("tesseract", "sleep 60");
    auto started = std::chrono::steady_clock::now();
    auto page = ocr::scanned_pdf_page_with_boxes(pdf_, 0, std::nullopt);
    // Far below the script's 60 seconds, so the test fails if the runner waits for the sleep to
    // end or for its pipes to close.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().display(), "Page recognition timed out. Please retry this page.");
    EXPECT_TRUE(temp_folder_empty());
}

TEST_F(BundledOcr, RecognisesEnglishAndHindiScans) {
    struct Case {
        const char* name;
        const char* text;
        const char* font;
        std::optional<std::string_view> hint;
        std::vector<std::string> expected_words;
    };
    // Only some words of each text are expected, since recognition need not be perfect. The Hindi
    // case needs its hint to put that language first.
    const Case cases[] = {
        {"English", "The quick brown fox\njumps over the lazy dog.", "DejaVu Serif 18", std::nullopt,
         {"quick", "brown", "fox", "jumps", "lazy"}},
        {"Hindi", "भारत एक विशाल देश है\nहम हिंदी पढ़ते हैं", "Lohit Devanagari 20", "hi-IN",
         {"भारत", "विशाल", "देश", "हिंदी"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path scan = work_ / (std::string(c.name) + ".pdf");
        // Puts the text on the page in the given font, so recognition has known words to find.
        ASSERT_TRUE(fixtures::write_scanned_text_pdf(scan, 288, 160, c.text, c.font));
        auto page = ocr::scanned_pdf_page_with_boxes(scan, 0, c.hint);
        ASSERT_TRUE(page.has_value()) << page.error().display();
        for (const auto& word : c.expected_words) EXPECT_NE(page->text.find(word), std::string::npos) << page->text;
        EXPECT_NE(page->text.find('\n'), std::string::npos) << page->text;  // two lines
        // Extra boxes are allowed, as recognition may split a word.
        ASSERT_GE(page->boxes.size(), c.expected_words.size());
        for (const auto& box : page->boxes) {
            // Boxes are fractions of the page, whatever the resolution of the rendered image.
            for (float v : {box.left, box.top, box.width, box.height}) {
                EXPECT_GE(v, 0.0f);
                EXPECT_LE(v, 1.0f);
            }
            // Words with negative confidence are dropped during parsing, so none may appear here.
            EXPECT_GE(box.conf, 0.0f);
            EXPECT_GT(box.width, 0.0f);
        }
        // The first line's words run left to right near the top of the page.
        EXPECT_LT(page->boxes[0].left, page->boxes[1].left);
        EXPECT_LT(page->boxes[0].top, 0.5f);
        EXPECT_TRUE(temp_folder_empty());
    }
}

}  // namespace bundled_ocr_test
