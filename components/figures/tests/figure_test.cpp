// The figure record's JSON forms, its image data URLs, and which figures
// are handed out: only those whose image is a readable file of a known type
// inside the figures folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "figures/figure.h"
#include "figures/figure_files.h"
#include "figures/image_data.h"

namespace figure_test {

using namespace runtime::figures;
namespace fs = std::filesystem;

// Turns a result into one string, either a fixed word for success or the error's text, so that a
// single comparison checks both that reading failed and why. The record tests feed JSON text to
// the readers and compare fields, written text or the exact error with its column. The folder
// tests put real files in a fresh temporary folder, first asking for one file's data URL and then
// passing a list of records through the filter that fills in src. The remaining tests check
// encoding, path building and the file name rule without touching the disk.
std::string error_of(const auto& result) {
    if (result) return "(read)";
    return result.error().display();
}

TEST(FigureRecord, SrcIsNeverReadAndAbsentOptionalsWriteAsNull) {
    auto figure = read_figure(R"({"src":"data:image/png;base64,AAAA","file":"p3-0.png","height":120,)"
                              R"("width":300,"index":0,"page":3,"caption":null})");
    ASSERT_TRUE(figure) << figure.error().display();
    EXPECT_EQ(figure->src, "");
    EXPECT_EQ(figure->page, 3);
    EXPECT_EQ(figure->width, 300);
    EXPECT_EQ(figure->file, "p3-0.png");
    EXPECT_FALSE(figure->caption || figure->credit || figure->license || figure->link);
    // The written form has all ten keys in a fixed order, src included, although reading ignores
    // src. A record with a filled src would therefore not survive a round trip.
    EXPECT_EQ(write_json(*figure), R"({"page":3,"index":0,"width":300,"height":120,"src":"","file":"p3-0.png",)"
                                   R"("caption":null,"credit":null,"license":null,"link":null})");

    Figure web{0, 0, 640, 480, "", "cell-1f.jpg", "cell", "A. Author", "CC BY 4.0", "https://example.org/f"};
    auto back = read_figure(write_json(web));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, web);
}

TEST(FigureRecord, ArrayFormNeedsAllNineValues) {
    // The array holds the object's values in the same order but without src, which makes nine.
    auto figure = read_figure(R"([2,1,200,150,"p2-1.png","Fig. 1",null,null,null])");
    ASSERT_TRUE(figure) << figure.error().display();
    EXPECT_EQ(figure->index, 1u);
    EXPECT_EQ(figure->caption, "Fig. 1");
    // In an array a missing value is an error even where null would be accepted, while an object
    // may leave the key out. Column 43 is the closing bracket.
    EXPECT_EQ(error_of(read_figure(R"([2,1,200,150,"p2-1.png","Fig. 1",null,null])")),
              "invalid length 8, expected struct Figure with 9 elements at line 1 column 43");
    EXPECT_EQ(error_of(read_figure(R"({"page":1,"index":-1,"width":1,"height":1,"file":"f"})")),
              "invalid value: integer `-1`, expected u64 at line 1 column 20");
}

TEST(FigureRecord, SidecarShapes) {
    auto none = read_optional_figure(" null\n");
    ASSERT_TRUE(none) << none.error().display();
    // There are two levels here: the outer result says the text was read, the inner optional says
    // whether it held a figure.
    EXPECT_FALSE(*none);
    auto one = read_optional_figure(R"({"page":0,"index":0,"width":1,"height":1,"file":"q.png"})");
    ASSERT_TRUE(one && *one);
    EXPECT_EQ((*one)->file, "q.png");
    // An empty array is taken as a figure in array form with no values, not as an absent figure.
    EXPECT_EQ(error_of(read_optional_figure("[]")), "invalid length 0, expected struct Figure with 9 elements at line 1 column 2");
    EXPECT_EQ(error_of(read_optional_figure("null x")), "trailing characters at line 1 column 6");

    auto list = read_figures(R"([{"page":4,"index":0,"width":1,"height":1,"file":"a.png"},)"
                             R"({"page":4,"index":1,"width":1,"height":1,"file":"b.png","link":"l"}])");
    ASSERT_TRUE(list) << list.error().display();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].link, "l");
    EXPECT_EQ(write_json(std::vector<Figure>{}), "[]");
    // Null stands for "no figure" only in the single-figure reader; a list has to be an array,
    // even when empty.
    EXPECT_EQ(error_of(read_figures("null")), "invalid type: null, expected a sequence at line 1 column 4");
}

TEST(ImageData, Base64Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}, {"\xfb\xff", "+/8="},
    };
    // The cases cover all three remainders of the length divided by three, and the last two need
    // the characters / and + of the standard alphabet.
    for (const auto& [bytes, encoded] : cases) EXPECT_EQ(base64_encode(bytes), encoded) << bytes;
}

// A temporary figures folder inside a temporary parent, so that files
// "outside" the folder exist too.
class FigureFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder_ / "sub");
    }

    // The temporary stream is closed at the end of the statement, so the file is complete when
    // this returns.
    static void write(const fs::path& path, std::string_view bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static Figure named(std::string file) {
        Figure figure;
        figure.file = std::move(file);
        return figure;
    }

    // Members are initialised in the order they are declared, so scratch_ has to stay ahead of the
    // two paths derived from it.
    test_support::TempDir scratch_{"qd-figures"};
    const fs::path parent_ = scratch_.path();
    const fs::path folder_ = parent_ / "figures";
};

TEST_F(FigureFolder, DataUrlsByExactLowerCaseExtension) {
    const std::pair<const char*, const char*> known[] = {
        {"a.png", "data:image/png;base64,Zm9v"}, {"b.jpg", "data:image/jpeg;base64,Zm9v"},
        {"c.jpeg", "data:image/jpeg;base64,Zm9v"}, {"d.gif", "data:image/gif;base64,Zm9v"},
        {"e.webp", "data:image/webp;base64,Zm9v"},
    };
    for (const auto& [name, url] : known) {
        write(folder_ / name, "foo");
        // Every file holds the same three bytes, so the type in the URL comes from the name and
        // not from the content.
        EXPECT_EQ(image_data_url(folder_ / name), url) << name;
    }
    // Only the last extension counts, its case matters, and a name that is just "png" has none.
    for (const char* name : {"f.bmp", "g.PNG", "h.Jpg", "png", "i.png.txt"}) {
        write(folder_ / name, "foo");
        EXPECT_FALSE(image_data_url(folder_ / name)) << name;
    }
    EXPECT_FALSE(image_data_url(folder_ / "missing.png"));
    fs::create_directory(folder_ / "dir.png");
    EXPECT_FALSE(image_data_url(folder_ / "dir.png"));
    // A named pipe with no writer would block an open for reading forever.
    ASSERT_EQ(::mkfifo((folder_ / "pipe.png").c_str(), 0600), 0);
    EXPECT_FALSE(image_data_url(folder_ / "pipe.png"));
    write(folder_ / "empty.png", "");
    // An empty file still gives a URL, with nothing after the comma.
    EXPECT_EQ(image_data_url(folder_ / "empty.png"), "data:image/png;base64,");
}

TEST_F(FigureFolder, OnlyReadableImagesInsideTheFolderAreHandedOut) {
    write(folder_ / "one.png", "1");
    write(folder_ / "two.jpg", "22");
    write(folder_ / "upper.PNG", "3");
    write(folder_ / "old.bmp", "4");
    write(folder_ / "sub" / "nested.png", "5");
    write(parent_ / "x.png", "secret");

    // "../x.png" and the absolute path both lead to a real, readable image, so the name itself has
    // to rule them out. "sub/nested.png" lies inside the folder and is dropped as well, because a
    // name may not contain a folder.
    const std::vector<std::string> names{"one.png", "../x.png",       "missing.png", "upper.PNG",
                                         (parent_ / "x.png").string(), "two.jpg", "sub/nested.png",
                                         "..", ".", "old.bmp", ""};
    std::vector<Figure> figures;
    for (const std::string& name : names) figures.push_back(named(name));
    std::vector<Figure> kept = figure_file_data_url(figures, folder_);
    // Two of the eleven names remain, in their original order, now with src filled in.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].file, "one.png");
    EXPECT_EQ(kept[0].src, "data:image/png;base64,MQ==");
    EXPECT_EQ(kept[1].file, "two.jpg");
    EXPECT_EQ(kept[1].src, "data:image/jpeg;base64,MjI=");
}

TEST(FigureFiles, FoldersAndNames) {
    EXPECT_EQ(book_figures_folder("/data/accounts/u1", 12), fs::path("/data/accounts/u1/figures/12"));
    EXPECT_EQ(web_figures_folder("/data"), fs::path("/data/figures/web"));
    EXPECT_EQ(page_figure_file_name(7), "p7.json");
    EXPECT_EQ(page_image_file_name(7, 2, "jpg"), "p7_2.jpg");
    // The whole-page tests look for stored pictures under this name. If it changes, pictures
    // already on disk are no longer found.
    EXPECT_EQ(whole_page_file_name(7), "page-full-v1-7.png");
}

TEST(ImageData, BareFileNames) {
    for (const char* name : {"a.png", "..png", ".hidden.png", "a..b.png", "name with spaces.jpg"})
        EXPECT_TRUE(is_bare_file_name(name)) << name;
    // The explicit length 7 keeps the zero byte inside the string; without it the name would end
    // after "a" and be accepted.
    for (std::string name : std::vector<std::string>{"", ".", "..", "../x.png", "/x.png", "a/b.png", "a/",
                                                     std::string("a\0b.png", 7)})
        EXPECT_FALSE(is_bare_file_name(name)) << name;
}

}  // namespace figure_test
