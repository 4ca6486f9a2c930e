// Runs the PDF fuzz target (clang and libFuzzer) for a few seconds over seed
// PDFs written here. A crash leaves its input in the build tree
// (pdf-fuzz-crashes/) to be reproduced with `pdf_fuzz FILE`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "common/child_process.h"
#include "ingest/tests/mini_pdf.h"
#include "ingest/tests/text_pdf.h"

namespace pdf_fuzz_test {

namespace fs = std::filesystem;
using ingest_test::TextPage;

// Each seed leads the fuzzer to a different part of PDF handling. book.pdf has running titles,
// page numbers, dotted contents lines and an outline whose targets are 0-based page indexes.
// legacy.pdf names a font other than the standard ones. images.pdf reaches one image object both
// directly and through a form.
void write_seeds(const fs::path& dir) {
    ingest_test::write_text_pdf(dir / "book.pdf",
                                {TextPage{{"Running title", "Chapter 1: Motion", "Some body text.", "1"}},
                                 TextPage{{"Running title", "1.1 Speed of things", "More text.", "2"}},
                                 TextPage{{"Contents", "Chapter 1 ........ 1", "Chapter 2 ........ 3"}}},
                                {{"Motion", 0}, {"Speed", 1}});
    ingest_test::write_text_pdf(dir / "legacy.pdf", {TextPage{{"Hkkjr gekjk ns'k gS"}, "KrutiDev010"}});
    ingest_test::MiniPdf images;
    int image = images.add_image(300, 300);
    int form = images.add_form(fmt::format("<< /XObject << /I {} 0 R >> >>", image));
    images.flat_pages({fmt::format("<< /XObject << /F {} 0 R >> >>", form), "<< /Font << /F1 << /BaseFont /Devlys >> >> >>"},
                      "<< /XObject << /I2 " + std::to_string(image) + " 0 R >> >>");
    images.write(dir / "images.pdf");
}

TEST(PdfFuzz, RunsBrieflyWithoutCrashing) {
#ifndef QD_PDF_FUZZER
    GTEST_SKIP() << "clang with libFuzzer is not installed";
#else
    fs::path work = fs::temp_directory_path() / fmt::format("qd-pdf-fuzz-{}", static_cast<long>(::getpid()));
    // A directory left by an earlier process with the same id would otherwise add its files to the
    // corpus.
    fs::remove_all(work);
    fs::create_directories(work / "corpus");
    write_seeds(work / "corpus");
    // Crash inputs go outside `work`, because `work` is deleted before the results are checked.
    fs::path crashes = fs::path(QD_BINARY_DIR) / "pdf-fuzz-crashes";
    fs::create_directories(crashes);

    common::ChildCommand command;
    command.program = QD_PDF_FUZZER;
    // Fuzzing stops after 8 seconds in total, while 20 seconds is the limit for a single input.
    // libFuzzer joins the artifact prefix and the file name as plain text, so `crashes / ""`
    // supplies the needed trailing slash.
    command.args = {"-max_total_time=8", "-timeout=20", "-rss_limit_mb=2048", "-max_len=16384", "-print_final_stats=1",
                    "-artifact_prefix=" + (crashes / "").string(), (work / "corpus").string()};
    command.env_set = {{"TMPDIR", work.string()}};
    auto child = common::spawn_child(command);
    ASSERT_TRUE(child) << child.error().display();
    auto run = child->finish_within(std::chrono::seconds(120));
    // This comes before the assertions because a failing ASSERT returns at once and would leave
    // the directory behind.
    fs::remove_all(work);
    ASSERT_TRUE(run) << run.error().display();
    ASSERT_FALSE(run->timed_out);
    std::string err = run->err.bytes;
    EXPECT_TRUE(run->status.success()) << "the fuzzer found a crash (input kept in " << crashes << "):\n"
                                       << err.substr(err.size() > 6000 ? err.size() - 6000 : 0);
    // libFuzzer prints "Done" after its last run, so this catches a process that exits with
    // success without finishing its fuzzing.
    EXPECT_NE(err.find("Done"), std::string::npos) << err.substr(err.size() > 3000 ? err.size() - 3000 : 0);
#endif
}

}  // namespace pdf_fuzz_test
