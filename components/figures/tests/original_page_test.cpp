// Rendering whole pages: the real renderer for the picture and its reuse,
// stand-in scripts for what the renderer is given and for every way it can
// fail, hang or leave files behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "ingest/bundled_ocr.h"
#include "figures/image_data.h"
#include "figures/original_page.h"
#include "figures/tests/figure_pdf.h"
#include "figures/tests/renderer_stand_in.h"

namespace original_page_test {

namespace fs = std::filesystem;
using namespace figures_test;
using namespace std::chrono_literals;
using runtime::figures::image_data_url;
using runtime::figures::render_original_page;

// Gives the error's text, or a fixed word on success, for comparison in one step. Each test builds
// a two-page PDF, chooses the real renderer or a shell script, asks for a page, and then checks
// the returned URL or error, the number of renderer starts and the files left in the folder. The
// renderer has to be chosen before the page is asked for. The renderer object, the run time limit
// and the environment variables belong to the whole process, so a change made by one test would
// reach the next if it were not undone.
std::string error_of(const auto& result) { return result ? "(rendered)" : result.error().display(); }

class OriginalPage : public ::testing::Test {
protected:
    // Page 1 has an image and page 2 has none. The figures folder is deliberately not created, so
    // a test can tell whether rendering made it.
    void SetUp() override {
        FigurePdf pdf;
        pdf.add_page({{"Im0", pdf.grey_image(300, 200)}});
        pdf.add_page();
        pdf_ = work_ / "book.pdf";
        pdf.write(pdf_);
        folder_ = work_ / "figures" / "7";
    }
    // Runs after a failed assertion too, so a shortened time limit or a variable set by one test
    // does not reach the next.
    void TearDown() override {
        ingest::bundled_ocr::set_run_time_limit(120s);
        ::unsetenv("OPENAI_API_KEY");
        ::unsetenv("QUORINDEL_FIGURE_DPI");
    }

    Renderer& renderer() { return Renderer::instance(); }

    WorkFolder work_;
    fs::path pdf_;
    fs::path folder_;
};

TEST_F(OriginalPage, RealRendererDrawsOncePerPage) {
    renderer().use_real();
    auto url = render_original_page(pdf_, folder_, 1);
    ASSERT_TRUE(url) << url.error().display();
    EXPECT_EQ(file_names(folder_), std::vector<std::string>{"page-full-v1-1.png"});
    EXPECT_EQ(*url, image_data_url(folder_ / "page-full-v1-1.png"));
    auto png = decode_png(read_bytes(folder_ / "page-full-v1-1.png"));
    ASSERT_TRUE(png);
    // 1,800 pixels for a 300-point page works out at 432 dots per inch, against 1,250 pixels at
    // 300.
    EXPECT_EQ(png->width, 1800u);
    EXPECT_EQ(png->height, 1800u);

    // The second request is answered from the stored file, so the number of starts stays at one.
    EXPECT_EQ(render_original_page(pdf_, folder_, 1), *url);
    EXPECT_EQ(renderer().starts(), 1);

    // A resolution in the program's own environment reaches the renderer:
    // 300 points at 300 dpi.
    ::setenv("QUORINDEL_FIGURE_DPI", "300", 1);
    // This has to be page 2: page 1 is already stored and would come back at its old size without
    // a start.
    ASSERT_TRUE(render_original_page(pdf_, folder_, 2));
    auto second = decode_png(read_bytes(folder_ / "page-full-v1-2.png"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->width, 1250u);
    EXPECT_EQ(renderer().starts(), 2);
}

TEST_F(OriginalPage, PagesOutsideTheDocument) {
    renderer().use_real();
    for (std::int64_t page : {0LL, -3LL}) {
        // Pages count from 1. A number below that is refused before the folder is made or the
        // renderer started.
        EXPECT_EQ(error_of(render_original_page(pdf_, folder_, page)), "Invalid PDF page") << page;
        EXPECT_FALSE(fs::exists(folder_)) << page;
    }
    EXPECT_EQ(renderer().starts(), 0);

    // A page past the end is noticed only by the renderer, so this costs one start and leaves an
    // empty folder behind.
    EXPECT_EQ(error_of(render_original_page(pdf_, folder_, 3)), "Could not render the original PDF page");
    EXPECT_EQ(renderer().starts(), 1);
    EXPECT_TRUE(fs::is_directory(folder_));
    EXPECT_TRUE(file_names(folder_).empty());
}

TEST_F(OriginalPage, RendererEnvironment) {
    ::setenv("OPENAI_API_KEY", "sk-secret", 1);
    ::setenv("QUORINDEL_FIGURE_DPI", "96", 1);
    const fs::path log = work_ / "env.log";
    // The script logs the matching variables in sorted order, then its standard input, and writes
    // three bytes as the picture. The cat returns only when the input ends, so an input left open
    // would hang it. The log lies outside the figures folder to keep it out of the listing at the
    // end.
    renderer().use_script("env | grep -E '^(QUORINDEL_|OPENAI_)' | sort > '" + log.string() +
                          "'\n"
                          "printf 'stdin=%s\\n' \"$(cat)\" >> '" + log.string() +
                          "'\n"
                          "printf png > \"$QUORINDEL_FIGURE_OUTPUT\"");
    auto url = render_original_page(pdf_, folder_, 2);
    ASSERT_TRUE(url) << url.error().display();
    EXPECT_EQ(*url, "data:image/png;base64,cG5n");
    // The render counter's value is not known here: write it as N.
    std::string seen = read_bytes(log);
    const std::string stem = "page-render-" + std::to_string(::getpid()) + "-";
    size_t counter = seen.find(stem);
    ASSERT_NE(counter, std::string::npos) << seen;
    counter += stem.size();
    // Replaces the digits between the stem and ".png", so that "page-render-41-6.png" becomes
    // "page-render-41-N.png" for process 41.
    seen.replace(counter, seen.find(".png", counter) - counter, "N");
    // The whole log is compared, so an extra variable with either prefix fails the test.
    // OPENAI_API_KEY is set above and must not appear here.
    EXPECT_EQ(seen, "QUORINDEL_FIGURE_DPI=96\n"
                    "QUORINDEL_FIGURE_OUTPUT=" + (folder_ / "page-render-").string() + std::to_string(::getpid()) +
                        "-N.png\n"
                        "QUORINDEL_FIGURE_PAGE=2\n"
                        "QUORINDEL_FIGURE_PDF=" + pdf_.string() + "\n"
                        "stdin=\n");
    // The renderer wrote to a temporary name, and only the final name is left afterwards.
    EXPECT_EQ(file_names(folder_), std::vector<std::string>{"page-full-v1-2.png"});
}

TEST_F(OriginalPage, FailuresLeaveNoFiles) {
    // Success takes both a zero exit status and a non-empty file at the exact output path. The
    // last case leaves a file whose name merely starts with that path, and it has to be removed
    // too.
    const std::pair<const char*, std::string> cases[] = {
        {"fails", "exit 1"},
        {"fails after writing", "printf png > \"$QUORINDEL_FIGURE_OUTPUT\"; exit 3"},
        {"killed by a signal", "printf png > \"$QUORINDEL_FIGURE_OUTPUT\"; kill -9 $$"},
        {"writes nothing", "exit 0"},
        {"writes an empty file", ": > \"$QUORINDEL_FIGURE_OUTPUT\""},
        {"writes a file of an unknown kind elsewhere", "printf png > \"$QUORINDEL_FIGURE_OUTPUT.tiff\""},
    };
    for (const auto& [what, body] : cases) {
        renderer().use_script(body);
        EXPECT_EQ(error_of(render_original_page(pdf_, folder_, 1)), "Could not render the original PDF page") << what;
        // The count is one in every round because use_script starts it afresh.
        EXPECT_EQ(renderer().starts(), 1) << what;
        EXPECT_TRUE(file_names(folder_).empty()) << what;
    }
    fs::remove(renderer().dir() / "foliosnap");
    EXPECT_EQ(error_of(render_original_page(pdf_, folder_, 1)), "Could not render the original PDF page");
    EXPECT_TRUE(file_names(folder_).empty());
}

TEST_F(OriginalPage, HangingRendererIsEndedAtTheLimit) {
    const fs::path pid_file = work_ / "renderer.pid";
    // Like the real renderer, it writes beside the output before renaming.
    renderer().use_script("echo $$ > '" + pid_file.string() +
                          "'\n"
                          "printf half > \"$QUORINDEL_FIGURE_OUTPUT.Ab12Cd\"\n"
                          "sleep 60");
    ingest::bundled_ocr::set_run_time_limit(300ms);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of(render_original_page(pdf_, folder_, 1)), "Could not render the original PDF page");
    // The bound lies well below the script's 60-second sleep, so waiting for the script to finish
    // would fail, while a slow machine still has room beyond the 300 ms limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_TRUE(file_names(folder_).empty());
    pid_t pid = std::stoi(read_bytes(pid_file));
    // Signal 0 only asks whether the process exists. An ended child that has not been waited for
    // still exists, so -1 shows that it was also collected.
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST_F(OriginalPage, StoredPictures) {
    renderer().use_script("printf new > \"$QUORINDEL_FIGURE_OUTPUT\"");
    fs::create_directories(folder_);

    std::ofstream(folder_ / "page-full-v1-1.png") << "old";
    // The URL decodes to "old": a stored file is returned as it is, without a check that it is a
    // picture.
    EXPECT_EQ(render_original_page(pdf_, folder_, 1), "data:image/png;base64,b2xk");
    EXPECT_EQ(renderer().starts(), 0);

    // An empty picture would be shown blank for good: it is drawn again.
    std::ofstream(folder_ / "page-full-v1-2.png") << "";
    EXPECT_EQ(render_original_page(pdf_, folder_, 2), "data:image/png;base64,bmV3");
    EXPECT_EQ(renderer().starts(), 1);
    EXPECT_EQ(read_bytes(folder_ / "page-full-v1-2.png"), "new");

    // What cannot be read or replaced is drawn, then reported.
    fs::create_directories(folder_ / "page-full-v1-3.png" / "inside");
    // A directory holds the final name, so the finished picture cannot be moved there. The message
    // speaks of reading, not rendering, because the renderer itself succeeded.
    EXPECT_EQ(error_of(render_original_page(pdf_, folder_, 3)), "Could not read the original PDF page");
    EXPECT_EQ(renderer().starts(), 2);
    EXPECT_EQ(file_names(folder_), (std::vector<std::string>{"page-full-v1-1.png", "page-full-v1-2.png",
                                                             "page-full-v1-3.png"}));

    std::ofstream(work_ / "file") << "in the way";
    // A regular file stands where a parent folder is needed, and the system's own message is
    // passed on.
    EXPECT_EQ(error_of(render_original_page(pdf_, work_ / "file" / "figures", 1)), "Not a directory");
}

}  // namespace original_page_test
