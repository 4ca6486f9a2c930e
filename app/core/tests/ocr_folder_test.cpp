#include "ocr_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ingest/bundled_ocr.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace ocr_folder_test {

// A folder laid out as the OCR runner needs it; `without` leaves one entry out.
void lay_out_resources(const fs::path& dir, const std::string& without = "") {
    fs::create_directories(dir / "tessdata");
    for (const char* name : {"foliosnap", "tesseract"})
        if (name != without) std::ofstream(dir / name) << "program";
    for (const char* language : {"eng", "hin", "spa", "fra"}) {
        const std::string data = std::string(language) + ".traineddata";
        if (data != without) std::ofstream(dir / "tessdata" / data) << "data";
    }
}

TEST(OcrFolder, TheInstalledFolderWinsThenTheBuildTreesThenTheInstalledOneAgain) {
    TempFolder temp;
    const fs::path program_dir = temp.path() / "build" / "app" / "core";
    fs::create_directories(program_dir);
    const fs::path built = build_tree_ocr_dir(program_dir);
    EXPECT_EQ(built, temp.path() / "build" / "resources" / "ocr");
    const fs::path installed = temp.path() / "share" / "quorindel" / "resources" / "ocr";

    EXPECT_EQ(choose_ocr_resource_dir(installed, program_dir), installed) << "nothing anywhere";
    lay_out_resources(built);
    EXPECT_EQ(choose_ocr_resource_dir(installed, program_dir), built);
    EXPECT_EQ(choose_ocr_resource_dir(installed, {}), installed) << "no program folder known";
    // An installed folder missing any part does not count.
    for (const std::string missing : {"foliosnap", "tesseract", "fra.traineddata"}) {
        fs::remove_all(installed);
        lay_out_resources(installed, missing);
        EXPECT_EQ(choose_ocr_resource_dir(installed, program_dir), built) << missing;
    }
    fs::remove_all(installed);
    lay_out_resources(installed);
    EXPECT_EQ(choose_ocr_resource_dir(installed, program_dir), installed);
}

// The desktop program of this build tree, started where it was built, finds
// the resources made beside the page renderer; a release build has the same
// layout.
TEST(OcrFolder, TheProgramInItsBuildFolderFindsTheBuildTreesResources) {
    TempFolder temp;
    const fs::path program_dir = fs::path(TESSALINE_APP).parent_path();
    const fs::path chosen = choose_ocr_resource_dir(temp.path() / "missing" / "resources" / "ocr", program_dir);
    EXPECT_EQ(fs::canonical(chosen), fs::canonical(fs::path(QD_BINARY_DIR) / "resources" / "ocr"));
    EXPECT_TRUE(ingest::bundled_ocr::holds_ocr_resources(chosen));
}

}  // namespace ocr_folder_test
