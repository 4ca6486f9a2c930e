/*
 * Checks a PDF page renderer from the outside, as a child process that takes its settings from
 * environment variables. Each test lets the fixture write small PDFs into a scratch folder, passes
 * a set of variables to snap, and judges the run by its exit code, its standard output and the
 * files left in that folder. Successful renders are checked mainly by the pixel size of the PNG,
 * so the page sizes in points and the expected pixel sizes must be changed together. Failure cases
 * also look for leftover files.
 */
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "fixtures/temp_dir.h"
#include "common/child_process.h"
#include "pdf_fixtures/pdf_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each variable that a test here sets must also be in this list. One left out would be inherited
// from the shell that runs the tests whenever a case means it to be unset.
const char* const kVariables[] = {"QUORINDEL_FIGURE_PDF", "QUORINDEL_FIGURE_COUNT", "QUORINDEL_FIGURE_OUTPUT",
                                  "QUORINDEL_FIGURE_PAGE", "QUORINDEL_FIGURE_DPI"};

struct Outcome {
    int code = -1;
    std::string out;
};

// Runs the program with exactly the given renderer variables.
Outcome snap(const std::map<std::string, std::string>& vars) {
    common::ChildCommand command{FOLIOSNAP_PROGRAM, {}};
    // Names set on the next line are in this removal list too, so the tests rely on a set value
    // winning over the removal of the same name.
    command.env_remove.assign(std::begin(kVariables), std::end(kVariables));
    for (const auto& [name, value] : vars) command.env_set.emplace_back(name, value);
    auto child = common::spawn_child(command);
    EXPECT_TRUE(child.has_value());
    auto run = child->finish_within(60s);
    EXPECT_TRUE(run.has_value() && !run->timed_out);
    // A child killed by a signal fails here, so a crash is not taken for the orderly exit code 1
    // that the refusal tests expect.
    EXPECT_EQ(run->status.signal, 0);
    return {run->status.code, run->out.bytes};
}

class Foliosnap : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_.path();
        letter_ = (dir_ / "letter.pdf").string();
        ASSERT_TRUE(fixtures::write_blank_pdf(letter_, {{612, 792}}));
        three_ = (dir_ / "three.pdf").string();
        ASSERT_TRUE(fixtures::write_blank_pdf(three_, {{612, 792}, {300, 400}, {400, 300}}));
        png_ = (dir_ / "page.png").string();
    }

    // Files in the work folder other than the fixtures.
    std::vector<std::string> stray_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            auto name = entry.path().filename().string();
            if (name != "letter.pdf" && name != "three.pdf") names.push_back(name);
        }
        return names;
    }

    test_support::TempDir scratch_{"qd-foliosnap"};
    fs::path dir_;
    std::string letter_, three_, png_;
};

TEST_F(Foliosnap, CountModePrintsThePageCount) {
    EXPECT_EQ(snap({{"QUORINDEL_FIGURE_PDF", three_}, {"QUORINDEL_FIGURE_COUNT", "1"}}).out, "3\n");
    // The render variables, even bad ones, do not matter in count mode.
    auto full = snap({{"QUORINDEL_FIGURE_PDF", three_},
                      {"QUORINDEL_FIGURE_COUNT", "1"},
                      {"QUORINDEL_FIGURE_PAGE", "0"},
                      {"QUORINDEL_FIGURE_OUTPUT", png_}});
    EXPECT_EQ(full.code, 0);
    EXPECT_EQ(full.out, "3\n");
    EXPECT_FALSE(fs::exists(png_));

    // Any other value renders.
    for (const char* other : {"0", "true", " 1", ""}) {
        SCOPED_TRACE(other);
        auto render = snap({{"QUORINDEL_FIGURE_PDF", three_},
                            {"QUORINDEL_FIGURE_COUNT", other},
                            {"QUORINDEL_FIGURE_PAGE", "1"},
                            {"QUORINDEL_FIGURE_OUTPUT", png_}});
        EXPECT_EQ(render.code, 0);
        EXPECT_EQ(render.out, "");
        EXPECT_EQ(fixtures::png_size(png_), std::make_pair(1800, 2329));
        // Without this, the size check of the next round could pass on the image left by this one.
        fs::remove(png_);
    }
}

TEST_F(Foliosnap, TargetWidthFollowsTheDpi) {
    std::string two_inch = (dir_ / "two-inch.pdf").string();
    std::string a4 = (dir_ / "a4.pdf").string();
    // Sizes are in points, 72 to the inch, so this page is 2 by 1 inches and its pixel width is
    // simply twice the DPI.
    ASSERT_TRUE(fixtures::write_blank_pdf(two_inch, {{144, 72}}));
    ASSERT_TRUE(fixtures::write_blank_pdf(a4, {{595.3, 841.9}}));
    struct Case {
        std::string pdf;
        // With nullopt the variable is not set at all, which is a different case from an unusable
        // value such as "0".
        std::optional<std::string> dpi;
        int width;
        int height;
    };
    // The width is points / 72 * DPI, rounded, and at least 1200; the height follows the page's
    // shape. Letter at 300 gives 612 / 72 * 300 = 2550, while at 72 the 612 is raised to 1200 and
    // the height becomes 1200 * 792 / 612 = 1553. A DPI that is absent, zero, negative or not
    // wholly a number gives the default width of 1800, so "300dpi" is not read as 300.
    const Case cases[] = {
        {letter_, "300", 2550, 3300},
        {letter_, "+300", 2550, 3300},
        {letter_, "72", 1200, 1553},  // the minimum width, not 612
        {letter_, std::nullopt, 1800, 2329},
        {letter_, "0", 1800, 2329},
        {letter_, "-300", 1800, 2329},
        {letter_, "high", 1800, 2329},
        {letter_, "300dpi", 1800, 2329},
        {a4, "300", 2480, 3507},        // 2480.4 rounds down
        {two_inch, "1000.25", 2001, 1001},  // 2000.5 rounds up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdf + " at " + c.dpi.value_or("(none)"));
        std::map<std::string, std::string> vars = {
            {"QUORINDEL_FIGURE_PDF", c.pdf}, {"QUORINDEL_FIGURE_PAGE", "1"}, {"QUORINDEL_FIGURE_OUTPUT", png_}};
        if (c.dpi) vars["QUORINDEL_FIGURE_DPI"] = *c.dpi;
        auto outcome = snap(vars);
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(outcome.out, "");
        auto [width, height] = fixtures::png_size(png_);
        EXPECT_EQ(width, c.width);
        // The width must match exactly, but the height is derived from it by a further rounding
        // and may differ by one pixel.
        EXPECT_NEAR(height, c.height, 1);
    }
}

// These values read as positive numbers, so they do not fall back to the default width as "0" or
// "high" do. Letter at 1000000 DPI would be 8.5 * 1000000 = 8500000 pixels wide; the program has
// to exit with 1 and leave neither an image nor a partial file.
TEST_F(Foliosnap, AHugeDpiIsRefusedRatherThanAllocated) {
    for (const char* dpi : {"1000000", "1e300", "inf"}) {
        SCOPED_TRACE(dpi);
        auto outcome = snap({{"QUORINDEL_FIGURE_PDF", letter_},
                             {"QUORINDEL_FIGURE_PAGE", "1"},
                             {"QUORINDEL_FIGURE_OUTPUT", png_},
                             {"QUORINDEL_FIGURE_DPI", dpi}});
        EXPECT_EQ(outcome.code, 1);
        EXPECT_TRUE(stray_files().empty());
    }
}

TEST_F(Foliosnap, PageNumbersAreStrictDecimalIntegers) {
    // Pages of different shapes tell which one was drawn.
    const std::pair<const char*, std::pair<int, int>> good[] = {
        {"1", {1800, 2329}}, {"+2", {1800, 2400}}, {"3", {1800, 1350}}, {"02", {1800, 2400}}};
    for (const auto& [page, size] : good) {
        SCOPED_TRACE(page);
        auto outcome = snap({{"QUORINDEL_FIGURE_PDF", three_}, {"QUORINDEL_FIGURE_PAGE", page}, {"QUORINDEL_FIGURE_OUTPUT", png_}});
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(fixtures::png_size(png_), size);
        // Makes each page write its own image, and leaves the folder empty of strays for the
        // refusals below.
        fs::remove(png_);
    }
    // Most of these are malformed, but "4" is a proper number just past the last of the three
    // pages, and the twenty nines do not fit in 64 bits, so a parser that wraps or clamps is put
    // to the test as well.
    for (const char* page : {"0", "-3", " 1", "1 ", "", "two", "1.0", "+", "+-1", "4", "99999999999999999999"}) {
        // The quotes make an empty value or a stray space visible in a failure message.
        SCOPED_TRACE(std::string("'") + page + "'");
        auto outcome = snap({{"QUORINDEL_FIGURE_PDF", three_}, {"QUORINDEL_FIGURE_PAGE", page}, {"QUORINDEL_FIGURE_OUTPUT", png_}});
        EXPECT_EQ(outcome.code, 1);
        EXPECT_TRUE(stray_files().empty());
    }
}

TEST_F(Foliosnap, MissingOrBadInputsExitOne) {
    std::string garbage = (dir_ / "garbage.pdf").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program reads it.
    std::ofstream(garbage) << "not a pdf";
    // In order: no PDF named, a PDF that does not exist, a file that is not a PDF, no output path,
    // no page number, and an output path in a folder that does not exist.
    const std::map<std::string, std::string> cases[] = {
        {{"QUORINDEL_FIGURE_PAGE", "1"}, {"QUORINDEL_FIGURE_OUTPUT", png_}},
        {{"QUORINDEL_FIGURE_PDF", (dir_ / "absent.pdf").string()}, {"QUORINDEL_FIGURE_COUNT", "1"}},
        {{"QUORINDEL_FIGURE_PDF", garbage}, {"QUORINDEL_FIGURE_COUNT", "1"}},
        {{"QUORINDEL_FIGURE_PDF", letter_}, {"QUORINDEL_FIGURE_PAGE", "1"}},
        {{"QUORINDEL_FIGURE_PDF", letter_}, {"QUORINDEL_FIGURE_OUTPUT", png_}},
        {{"QUORINDEL_FIGURE_PDF", letter_},
         {"QUORINDEL_FIGURE_PAGE", "1"},
         {"QUORINDEL_FIGURE_OUTPUT", (dir_ / "no-such-folder" / "page.png").string()}},
    };
    for (const auto& vars : cases) {
        auto outcome = snap(vars);
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.out, "");
    }
    // The garbage file is not one of the fixtures, so stray_files would report it.
    fs::remove(garbage);
    EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
    EXPECT_TRUE(stray_files().empty());
}

TEST_F(Foliosnap, ReplacesAnExistingFileOnlyWithACompletePng) {
    std::ofstream(png_) << "old";
    // Letter has a single page, so asking for page 2 fails although the output path itself is
    // usable. The old content must survive that.
    auto failed = snap({{"QUORINDEL_FIGURE_PDF", letter_}, {"QUORINDEL_FIGURE_PAGE", "2"}, {"QUORINDEL_FIGURE_OUTPUT", png_}});
    EXPECT_EQ(failed.code, 1);
    std::ifstream old(png_);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");

    auto replaced = snap({{"QUORINDEL_FIGURE_PDF", letter_}, {"QUORINDEL_FIGURE_PAGE", "1"}, {"QUORINDEL_FIGURE_OUTPUT", png_}});
    EXPECT_EQ(replaced.code, 0);
    EXPECT_EQ(fixtures::png_size(png_), std::make_pair(1800, 2329));
    // The exact list also shows that no temporary file stays beside the finished image.
    EXPECT_EQ(stray_files(), std::vector<std::string>{"page.png"});
    // An ordinary file, not the private mode of a temporary one.
    EXPECT_NE(fs::status(png_).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F(Foliosnap, RendersTheCropBoxOnly) {
    // The left and the right half of a Letter page as crop boxes.
    for (auto [left, right] : {std::pair{0.0, 306.0}, {306.0, 612.0}}) {
        SCOPED_TRACE(left);
        std::string cropped = (dir_ / "cropped.pdf").string();
        ASSERT_TRUE(fixtures::write_cropped_pdf(cropped, 612, left, right, 792));
        auto outcome = snap({{"QUORINDEL_FIGURE_PDF", cropped},
                             {"QUORINDEL_FIGURE_PAGE", "1"},
                             {"QUORINDEL_FIGURE_OUTPUT", png_},
                             {"QUORINDEL_FIGURE_DPI", "300"}});
        ASSERT_EQ(outcome.code, 0);
        // The size comes from the crop box, not from the full page: 306 / 72 * 300 = 1275 wide and
        // 792 / 72 * 300 = 3300 high.
        EXPECT_EQ(fixtures::png_size(png_), std::make_pair(1275, 3300));

        // The crop box is painted black; anything outside it would show white.
        cairo_surface_t* image = cairo_image_surface_create_from_png(png_.c_str());
        ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
        // Cairo requires a flush before the pixel memory is read directly.
        cairo_surface_flush(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        int stride = cairo_image_surface_get_stride(image);
        int width = cairo_image_surface_get_width(image);
        int height = cairo_image_surface_get_height(image);
        // Three points near the corners and the centre, kept 10 pixels inside so that blending at
        // the edges cannot affect them.
        for (auto [x, y] : {std::pair{10, 10}, {width - 10, 10}, {width / 2, height / 2}, {width - 10, height - 10}}) {
            // Rows are stride bytes apart, which may be more than width * 4. Each pixel is a
            // 32-bit word with the colour in its low 24 bits; the mask drops the top byte, which
            // holds alpha or is unused.
            uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            EXPECT_EQ(pixel & 0xFFFFFF, 0u) << x << "," << y;
        }
        // The data pointer belongs to the surface, so this has to come after the last pixel read.
        cairo_surface_destroy(image);
    }
}

}  // namespace
