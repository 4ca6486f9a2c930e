// The web-figure search: how a query names its files, how the archives'
// answers are scored and filtered, and whole searches against loopback https
// stand-ins for both archives and their image host.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/loopback_server.h"
#include "fixtures/temp_dir.h"
#include "figures/figure_candidates.h"
#include "figures/web_figure.h"
#include "figures/web_figure_names.h"

namespace web_figure_test {

using namespace runtime::figures;
using Json = nlohmann::json;
namespace fs = std::filesystem;
using test_support::TempDir;
using namespace std::string_literals;

// The PNG signature followed by text. No decoder would take it, but the kind of a picture is told
// from its first bytes, so it can be stored and served as a PNG.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";

// A file that cannot be opened reads as an empty string, so a check against expected content fails
// without a separate test for existence.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ------------------------------------------------------------------ names

TEST(WebFigureNames, QueriesThatDifferInCaseOrSpacingShareOneName) {
    // White space at both ends goes, and a run inside becomes one space. The stored file is named
    // from this form, which lets differently typed queries find the same answer.
    EXPECT_EQ(normalise_figure_query(" Human  Heart\t"), "human heart");
    EXPECT_EQ(web_figure_base_name("Human  Heart"), web_figure_base_name("human heart"));
    EXPECT_EQ(web_figure_base_name("human heart"), "human-heart-db25a594ddee634c");
    // Full lower-casing: the dotted capital I keeps its dot as a combining mark.
    EXPECT_EQ(normalise_figure_query("\u0130STANBUL\u3000MAP"), "i\u0307stanbul map");
}

TEST(WebFigureNames, KeyIsSipHash13OfTheBytesAndAnEndMarker) {
    // Values from an independent SipHash-1-3 (CPython's bytes hash with a zero
    // seed) over the UTF-8 bytes followed by 0xFF.
    EXPECT_EQ(figure_query_hash("human heart"), 0xdb25a594ddee634cULL);
    EXPECT_EQ(figure_query_hash("a"), 0x719b50b9a4f0e9f3ULL);
    EXPECT_EQ(figure_query_hash(""), 0x30406ea523c53defULL);
    EXPECT_EQ(figure_query_hash("photosynthesis"), 0x5d3fb9975328fdd2ULL);  // more than one 8-byte block
    // No leading zeros in the name.
    EXPECT_EQ(web_figure_base_name("q584"), "q584-860e765c3f61f7");
}

TEST(WebFigureNames, SlugKeepsFortyAsciiLettersDigitsAndSpaces) {
    // The letters are dropped from the readable part, but the hash is taken over the whole query,
    // so such names still differ.
    EXPECT_EQ(web_figure_base_name("\u5fc3\u81d3"), "-d964cacff28920bf");  // no ASCII letter: the name starts with "-"
    // The accented letter is dropped, not replaced by a plain one. The slug is the same as for
    // "hart", and the hash keeps the two queries apart.
    EXPECT_EQ(web_figure_base_name("h\u00e9art"), "hart-c8c9cd74187867a9");
    // Punctuation vanishes and spaces become hyphens, so "cell (eukaryotic)," gives
    // "cell-eukaryotic".
    EXPECT_EQ(figure_query_slug("cell (eukaryotic), labelled: 3d"), "cell-eukaryotic-labelled-3d");
    EXPECT_EQ(figure_query_slug(std::string(50, 'x')), std::string(40, 'x'));
}

// ------------------------------------------------------------------ answers

Json commons_page(int index, std::string title, std::string license, std::string thumb,
                  std::string mime = "image/png") {
    // One page in the shape of the repository's answer, with the picture details in a list of one
    // element. The artist holds a link and three spaces on purpose, so that a test can see the
    // credit being cleaned.
    return {{"index", index},
            {"title", std::move(title)},
            {"imageinfo",
             {{{"mime", std::move(mime)},
               {"thumburl", std::move(thumb)},
               {"thumbwidth", 900},
               {"thumbheight", 700},
               {"descriptionurl", "https://commons.example/wiki/File"},
               {"extmetadata",
                {{"LicenseShortName", {{"value", std::move(license)}}},
                 {"Artist", {{"value", "<a href=\"x\">Ann   Author</a>"}}}}}}}}};
}

Json commons_answer(std::vector<std::pair<std::string, Json>> pages) {
    // A JSON object of this library keeps its members sorted by key, not in the order they were
    // added. The keys the tests choose therefore set the order in which pages are read.
    Json object = Json::object();
    for (auto& [key, page] : pages) object[key] = std::move(page);
    return {{"query", {{"pages", std::move(object)}}}};
}

TEST(CommonsAnswer, ScoresIndexKindAndTitle) {
    // Index 1 scores 9; index 3 as SVG with "labelled" scores 7 + 6 + 4 = 17.
    auto best = best_commons_candidate(commons_answer({
        {"-1", commons_page(1, "File:Heart.png", "CC BY-SA 4.0", "https://img.example/first.png")},
        {"-2", commons_page(3, "File:Heart labelled.svg", "Public domain", "https://img.example/svg.png",
                            "image/svg+xml")},
        {"-3", commons_page(2, "File:Heart diagram en.png", "CC0", "https://img.example/third.png")},
    }));
    // The lower index alone would have put the first page ahead, 9 to 7; the picture type and the
    // word in the title turn that round.
    ASSERT_TRUE(best);
    EXPECT_EQ(best->url, "https://img.example/svg.png");
    EXPECT_EQ(best->license, "Public domain");
    EXPECT_EQ(best->credit, "Ann Author");
    EXPECT_EQ(best->link, "https://commons.example/wiki/File");
    EXPECT_EQ(best->width, 900);
    EXPECT_EQ(best->height, 700);

    // Equal scores: the lower index wins, whatever the member order.
    auto tie = best_commons_candidate(commons_answer({
        {"a", commons_page(5, "File:B.png", "GFDL", "https://img.example/five.png")},
        {"b", commons_page(4, "File:A.png", "GFDL", "https://img.example/four.png")},
        {"c", commons_page(4, "File:C.png", "GFDL", "https://img.example/four-later.png")},
    }));
    ASSERT_TRUE(tie);
    // Member "a" is read first but has index 5, so reading order does not decide against a lower
    // index. Members "b" and "c" both have index 4, and there the one read first stays.
    EXPECT_EQ(tie->url, "https://img.example/four.png");
}

TEST(CommonsAnswer, PassesOverUnusablePages) {
    // A usable page with its optional parts damaged: no width, a height that is text instead of a
    // number, no artist and no description address.
    Json no_sizes = commons_page(4, "File:Plain.png", "CC BY 3.0", "https://img.example/plain.png");
    no_sizes["imageinfo"][0].erase("thumbwidth");
    no_sizes["imageinfo"][0]["thumbheight"] = "700";
    no_sizes["imageinfo"][0]["extmetadata"].erase("Artist");
    no_sizes["imageinfo"][0].erase("descriptionurl");
    auto kept = best_commons_candidate(commons_answer({
        {"1", commons_page(0, "File:Nc.png", "CC BY-NC 4.0", "https://img.example/nc.png")},
        {"2", commons_page(0, "File:Plain.png", "CC BY 4.0", "http://img.example/plain-http.png")},
        {"3", commons_page(0, "File:Empty.png", "CC BY 4.0", "https://img.example/e.png")},
        {"4", no_sizes},
    }));
    ASSERT_TRUE(kept);
    // Pages 1 and 2 fall out for their licence and their plain http address. Pages 3 and 4 are
    // both usable, and index 0 beats index 4.
    EXPECT_EQ(kept->url, "https://img.example/e.png");

    Json only = commons_answer({{"1", no_sizes}});
    auto defaults = best_commons_candidate(only);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->credit, "Wikimedia Commons");
    EXPECT_EQ(defaults->link, "");
    // The missing width becomes 900, and the height given as the text "700" counts as missing too
    // and becomes 600.
    EXPECT_EQ(defaults->width, 900);
    EXPECT_EQ(defaults->height, 600);

    // Answers of an unexpected shape, such as a list where an object belongs, give no candidate
    // instead of an exception.
    EXPECT_FALSE(best_commons_candidate(Json::parse(R"({"query":{"pages":[]}})")));
    EXPECT_FALSE(best_commons_candidate(Json::parse(R"({"batchcomplete":""})")));
    Json empty_info = commons_page(0, "File:X.png", "CC0", "https://img.example/x.png");
    empty_info["imageinfo"] = Json::array();
    EXPECT_FALSE(best_commons_candidate(commons_answer({{"1", empty_info}})));
}

TEST(CommonsAnswer, LicenceTable) {
    struct Case {
        const char* license;
        bool acceptable;
    };
    // Case and hyphens do not matter, and "by" is enough without "CC". A non-commercial or
    // no-derivatives mark refuses a licence that otherwise begins like an accepted one. "GFDL"
    // passes alone but not joined to a second licence, although that one would pass by itself.
    const Case cases[] = {
        {"CC BY-SA 4.0", true},  {"Public domain", true}, {"GFDL", true},         {"CC0", true},
        {"PD-self", true},       {"cc-by-2.0", true},     {"by", true},           {"BY-SA", true},
        {"CC BY-NC 4.0", false}, {"CC BY-ND 2.0", false}, {"GFDL and CC BY-SA 3.0", false},
        {"", false},             {"Copyrighted", false},  {"Attribution", false},
    };
    for (const Case& c : cases) EXPECT_EQ(commons_license_acceptable(c.license), c.acceptable) << c.license;
}

TEST(OpenverseAnswer, FirstAcceptableResultWithAnHttpsAddress) {
    // The first three results fail for their licence, a missing address and a plain http address.
    // The fourth is taken, so the fifth is not reached although it is acceptable.
    auto answer = Json::parse(R"({"results":[
        {"license":"by-nc","url":"https://img.example/nc.png"},
        {"license":"by","license_version":"4.0"},
        {"license":"by","url":"http://img.example/plain.png"},
        {"license":"BY","license_version":"4.0","url":"https://img.example/ok.png","creator":"  Bo <b>Baker</b> ",
         "foreign_landing_url":"https://landing.example/ok","width":320,"height":"240"},
        {"license":"cc0","url":"https://img.example/later.png"}]})");
    auto first = first_openverse_candidate(answer);
    ASSERT_TRUE(first);
    // The licence is put together from "BY" and its version. The height was the text "240", not a
    // number, so the default of 600 stands beside the real width of 320.
    EXPECT_EQ(*first, (FigureCandidate{"https://img.example/ok.png", "Bo Baker", "CC BY 4.0",
                                       "https://landing.example/ok", 320, 600}));

    auto bare = first_openverse_candidate(Json::parse(R"({"results":[{"license":"pdm","url":"https://i.example/p"}]})"));
    ASSERT_TRUE(bare);
    // Without a version the licence ends after its name, with no trailing space. Credit and size
    // fall back to defaults, and the link stays empty.
    EXPECT_EQ(*bare, (FigureCandidate{"https://i.example/p", "Openverse", "CC PDM", "", 800, 600}));
    EXPECT_FALSE(first_openverse_candidate(Json::parse(R"({"results":{}})")));
}

TEST(Credit, MarkupAndWhiteSpaceAreDropped) {
    // The lone ">" between the tags goes too, and the white space left around it shrinks to one
    // space.
    EXPECT_EQ(clean_credit("<span class=\"x\">Jane\n\tDoe</span> > <i>NASA</i>"), "Jane Doe NASA");
    EXPECT_EQ(clean_credit("   "), "");
    // A tag that is not closed swallows the rest of the text.
    EXPECT_EQ(clean_credit("Open <unclosed tag"), "Open");
    // The limit is 80 characters: 60 letters, one space and 19 of the 40 that follow.
    EXPECT_EQ(clean_credit(std::string(60, 'a') + " " + std::string(40, 'b')),
              std::string(60, 'a') + " " + std::string(19, 'b'));
    // 80 characters, not bytes.
    std::string accents;
    // Each of these letters takes two bytes in UTF-8. A limit counted in bytes would keep 40 of
    // them instead of 80.
    for (int i = 0; i < 90; ++i) accents += "\u00e9";
    std::string eighty;
    for (int i = 0; i < 80; ++i) eighty += "\u00e9";
    EXPECT_EQ(clean_credit(accents), eighty);
}

TEST(PictureKind, RecognisedByItsFirstBytes) {
    struct Case {
        std::string bytes;
        std::optional<std::string_view> extension;
    };
    // Four bytes are enough for a PNG and three are not. The RIFF rows need the string suffix
    // because they contain zero bytes; built from a plain literal, the text would end at the first
    // one.
    const Case cases[] = {
        {kPng, "png"},
        {"\x89PNG", "png"},
        {"\x89PN", std::nullopt},
        {"\xFF\xD8\xFF\xE0", "jpg"},
        {"RIFF\x10\0\0\0WEBPVP8 "s, "webp"},
        {"RIFF\x10\0\0\0WEBP"s, std::nullopt},  // 12 bytes are too few
        {"GIF89a", "gif"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", std::nullopt},
        {"<!DOCTYPE html><html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(picture_extension(c.bytes), c.extension) << c.bytes;
}

// ------------------------------------------------------------------ searches

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Both archives and the image host on one https server; each test sets the
// answers it needs and reads what was asked.
class WebFigureSearch : public ::testing::Test {
protected:
    // The certificate files are made once and shared by the tests of this suite; the server and
    // the folder are new for each test.
    static void SetUpTestSuite() { tls_ = new test_support::TlsFiles(); }
    static void TearDownTestSuite() {
        delete tls_;
        tls_ = nullptr;
    }

    void SetUp() override {
        // A failed assertion here keeps the test body from running, so no test goes on without a
        // server.
        ASSERT_TRUE(tls_->ok());
        server_ = std::make_unique<httplib::SSLServer>(tls_->path("server.pem").c_str(),
                                                       tls_->path("server.key").c_str());
        // The search is recorded before it is answered, so searches that get an error status are
        // counted too.
        server_->Get("/w/api.php", [this](const httplib::Request& req, httplib::Response& res) {
            record(commons_searches, req.get_param_value("gsrsearch"), req);
            serve(commons, req, res);
        });
        server_->Get("/v1/images/", [this](const httplib::Request& req, httplib::Response& res) {
            record(openverse_searches, req.get_param_value("q"), req);
            serve(openverse, req, res);
        });
        server_->Get(R"(/img/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            ++downloads;
            serve(image, req, res);
        });
        running_ = std::make_unique<test_support::LoopbackServer>(*server_);
        // Both archives share one address and differ only in their paths. A test can move either
        // one elsewhere to make it unreachable.
        services.media_repository = running_->https_url("");
        services.image_search = running_->https_url("");
        // The client has to be given this authority, or it would refuse the test server's
        // certificate.
        services.ca_file = tls_->path("ca.pem");
    }
    void TearDown() override {
        // The running wrapper was built on the server object, so it has to stop before the server
        // is destroyed.
        running_.reset();
        server_.reset();
    }

    std::string url(std::string_view path) const { return running_->https_url(path); }
    // Gives an address where nothing listens: a server is started to obtain a free port, and has
    // stopped by the end of the inner block. Connections to it are then refused at once instead of
    // waiting for a timeout.
    std::string closed_base() const {
        int port = 0;
        {
            httplib::Server gone;
            test_support::LoopbackServer briefly(gone);
            port = briefly.port();
        }
        return "https://127.0.0.1:" + std::to_string(port);
    }

    static Handler json(Json body) {
        return [body = std::move(body)](const httplib::Request&, httplib::Response& res) {
            res.set_content(body.dump(), "application/json");
        };
    }
    static Handler bytes(std::string body, std::string type = "image/png") {
        return [body = std::move(body), type = std::move(type)](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, type);
        };
    }
    static Handler status(int code) {
        return [code](const httplib::Request&, httplib::Response& res) {
            res.status = code;
            res.set_content("no", "text/plain");
        };
    }
    // Built inside the test because the image address contains the port of the running server.
    Json one_commons_hit(std::string image_path) {
        return commons_answer({{"7", commons_page(0, "File:Heart.png", "CC BY-SA 4.0", url(image_path))}});
    }
    static Json no_commons_hit() { return Json::parse(R"({"batchcomplete":""})"); }

    common::Result<std::optional<Figure>> search(std::string_view query) { return web_figure(folder, query, services); }
    // Counts searches and downloads together, so an unchanged number proves that an answer came
    // from the folder alone.
    int requests() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(commons_searches.size() + openverse_searches.size()) + downloads;
    }
    std::vector<std::string> stored_files() {
        std::vector<std::string> names;
        // A folder that was not created counts as empty, so tests can ask before anything has been
        // stored.
        if (!fs::exists(folder)) return names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir{"qd-web-figure"};
    // Built from dir, which therefore has to be declared before it. The folder itself is not
    // created here.
    fs::path folder = dir.path() / "figures" / "web";
    WebFigureServices services;
    // What a test does not set fails, so an unexpected request shows up as an error and not as a
    // silent miss.
    Handler commons = status(500);
    Handler openverse = status(500);
    Handler image = status(404);
    std::vector<std::string> commons_searches;
    std::vector<std::string> openverse_searches;
    std::vector<std::string> user_agents;
    // Counted outside the lock by the server's threads, hence atomic.
    std::atomic<int> downloads{0};

private:
    // Called for searches only, so user_agents says nothing about the headers of downloads.
    void record(std::vector<std::string>& searches, std::string text, const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        searches.push_back(std::move(text));
        user_agents.push_back(req.get_header_value("User-Agent"));
    }
    // The handler is copied under the lock and runs after it is released, so a slow answer does
    // not hold up the other requests or the counting.
    void serve(const Handler& handler, const httplib::Request& req, httplib::Response& res) {
        Handler copy;
        {
            std::lock_guard lock(mutex_);
            copy = handler;
        }
        copy(req, res);
    }

    static test_support::TlsFiles* tls_;
    std::mutex mutex_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::unique_ptr<test_support::LoopbackServer> running_;
};
test_support::TlsFiles* WebFigureSearch::tls_ = nullptr;

TEST_F(WebFigureSearch, AMediaRepositoryHitIsDownloadedStoredAndReadBack) {
    commons = json(one_commons_hit("/img/heart.png"));
    image = bytes(kPng);
    services.contact_url = "https://contact.example";
    services.contact_email = "team@contact.example";
    services.client_name = "test-client/1";

    auto found = search("  Human  Heart ");
    ASSERT_TRUE(found) << found.error().display();
    ASSERT_TRUE(*found);
    const std::string base = "human-heart-db25a594ddee634c";
    EXPECT_EQ((*found)->file, base + ".png");
    EXPECT_EQ((*found)->caption, "Human  Heart");  // the trimmed query in its own case
    EXPECT_EQ((*found)->credit, "Ann Author");
    EXPECT_EQ((*found)->license, "CC BY-SA 4.0");
    EXPECT_EQ((*found)->link, "https://commons.example/wiki/File");
    EXPECT_EQ((*found)->width, 900);
    EXPECT_EQ((*found)->height, 700);
    EXPECT_EQ((*found)->page, 0);
    EXPECT_TRUE((*found)->src.starts_with("data:image/png;base64,"));
    EXPECT_EQ(commons_searches, std::vector<std::string>{"Human  Heart diagram filetype:bitmap|drawing"});
    // A usable hit in the first archive ends the search, so the second one is not asked.
    EXPECT_TRUE(openverse_searches.empty());
    ASSERT_FALSE(user_agents.empty());
    // The contact address and mail stand in brackets after the program's own name, and the client
    // name comes last.
    EXPECT_EQ(user_agents.front(), "Quorindel/1.0 (https://contact.example; team@contact.example) test-client/1");
    EXPECT_EQ(read_file(folder / (base + ".png")), kPng);
    EXPECT_EQ(stored_files(), (std::vector<std::string>{base + ".json", base + ".png"}));

    // The same normalised query reads the stored answer and asks nobody.
    const int asked = requests();
    auto again = search("human heart");
    ASSERT_TRUE(again && *again);
    // Equal in every field, so the caption is still "Human  Heart" from the first search, not the
    // spelling used now.
    EXPECT_EQ(**again, **found);
    EXPECT_EQ(requests(), asked);

    // A stored figure whose picture is gone gives none, and still asks nobody.
    fs::remove(folder / (base + ".png"));
    auto gone = search("HUMAN HEART");
    ASSERT_TRUE(gone);
    // The stored answer is trusted over the missing picture: it is neither downloaded again nor
    // searched anew.
    EXPECT_FALSE(*gone);
    EXPECT_EQ(requests(), asked);
}

TEST_F(WebFigureSearch, QueryLengthIsCountedInBytesAfterTrimming) {
    // One byte over the limit of 80. The result is "no figure", not an error.
    auto too_long = search(std::string(81, 'q'));
    ASSERT_TRUE(too_long);
    EXPECT_FALSE(*too_long);
    auto blank = search(" \t\u3000");
    ASSERT_TRUE(blank);
    EXPECT_FALSE(*blank);
    EXPECT_EQ(requests(), 0);
    // Queries refused for their length are turned away before the folder is made.
    EXPECT_FALSE(fs::exists(folder));

    commons = json(no_commons_hit());
    openverse = json(Json::parse(R"({"results":[]})"));
    // 84 bytes as passed, but 80 after the spaces are trimmed, so this one is searched.
    auto longest = search("  " + std::string(80, 'q') + "  ");
    ASSERT_TRUE(longest) << longest.error().display();
    EXPECT_FALSE(*longest);
    // An empty answer leads to a second search without the word "diagram"; the image search is
    // then asked once.
    EXPECT_EQ(commons_searches.size(), 2u);
    EXPECT_EQ(openverse_searches.size(), 1u);
}

TEST_F(WebFigureSearch, MissesFallBackToTheImageSearchAndStoreNull) {
    // The first result has an accepted licence but no address, so the second has to be found
    // behind it.
    commons = json(no_commons_hit());
    openverse = json(Json{{"results",
                           {{{"license", "by"}, {"license_version", "4.0"}},
                            {{"license", "BY"},
                             {"license_version", "4.0"},
                             {"url", url("/img/cell.jpg")},
                             {"creator", "Cee"},
                             {"width", 640},
                             {"height", 480}}}}});
    image = bytes("\xFF\xD8\xFF\xE0 jpeg body", "image/jpeg");

    auto found = search("Cell");
    ASSERT_TRUE(found) << found.error().display();
    ASSERT_TRUE(*found);
    EXPECT_EQ(commons_searches,
              (std::vector<std::string>{"Cell diagram filetype:bitmap|drawing", "Cell filetype:bitmap|drawing"}));
    EXPECT_EQ(openverse_searches, std::vector<std::string>{"Cell diagram"});
    EXPECT_EQ((*found)->license, "CC BY 4.0");
    EXPECT_EQ((*found)->credit, "Cee");
    EXPECT_EQ((*found)->link, "");
    EXPECT_EQ((*found)->width, 640);
    // The extension follows the picture's bytes, which begin like a JPEG.
    EXPECT_TRUE((*found)->file.ends_with(".jpg"));

    // Nothing acceptable anywhere: null is stored, and it stops every later search.
    openverse = json(Json{{"results", {{{"license", "by-nc"}, {"url", url("/img/x.png")}}}}});
    auto none = search("Nucleus");
    ASSERT_TRUE(none) << none.error().display();
    EXPECT_FALSE(*none);
    const fs::path answer = folder / (web_figure_base_name("nucleus") + ".json");
    EXPECT_EQ(read_file(answer), "null");
    const int asked = requests();
    // The repository would now have a hit, which makes the stored null the only reason for the
    // empty answer below.
    commons = json(one_commons_hit("/img/heart.png"));
    auto later = search("nucleus");
    ASSERT_TRUE(later);
    EXPECT_FALSE(*later);
    EXPECT_EQ(requests(), asked);

    // Until the file is deleted.
    fs::remove(answer);
    image = bytes(kPng);
    // With the file gone, the same query is searched again and finds the hit set up above.
    auto searched = search("nucleus");
    ASSERT_TRUE(searched && *searched) << (searched ? "none" : searched.error().display());
}

TEST_F(WebFigureSearch, DownloadsThatAreNoPicture) {
    // The archive's hit is fine, but its address delivers a web page. Such an answer is final:
    // null is stored, so later searches for it do not download it again.
    commons = json(one_commons_hit("/img/page.html"));
    image = bytes("<!DOCTYPE html><html><body>Sign in</body></html>", "text/html");
    auto html = search("liver");
    ASSERT_TRUE(html) << html.error().display();
    EXPECT_FALSE(*html);
    EXPECT_EQ(read_file(folder / (web_figure_base_name("liver") + ".json")), "null");

    // Over 8 MiB, or a status other than 200: an error, and nothing stored.
    image = bytes(std::string(kMaxFigureImageBytes + 1, 'x'));
    // One byte over the limit of 8 x 1024 x 1024 = 8388608.
    auto huge = search("lung");
    ASSERT_FALSE(huge);
    EXPECT_NE(huge.error().display().find("longer than 8388608 bytes"), std::string::npos) << huge.error().display();
    image = status(404);
    auto missing = search("kidney");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "HTTP 404");
    // The two failed downloads left neither a picture nor a null, so those queries stay open for
    // another try.
    EXPECT_EQ(stored_files(), std::vector<std::string>{web_figure_base_name("liver") + ".json"});

    // A picture of exactly 8 MiB is taken.
    image = bytes(kPng + std::string(kMaxFigureImageBytes - kPng.size(), 'x'));
    // The same query failed above on the oversized picture. It succeeds now because that failure
    // was not stored.
    auto largest = search("lung");
    ASSERT_TRUE(largest && *largest) << (largest ? "none" : largest.error().display());
}

TEST_F(WebFigureSearch, FailedArchivesStoreNothing) {
    // A failed first media-repository search is not repeated; the image search is asked.
    commons = status(503);
    openverse = json(Json{{"results", {{{"license", "cc0"}, {"url", url("/img/a.png")}}}}});
    image = bytes(kPng);
    auto rescued = search("aorta");
    ASSERT_TRUE(rescued && *rescued) << (rescued ? "none" : rescued.error().display());
    // An empty answer would have led to a second search without "diagram", but a failed one goes
    // straight to the other archive.
    EXPECT_EQ(commons_searches.size(), 1u);
    // The prefix is added to the upper-cased licence code as it is, even when the code begins with
    // "CC" itself.
    EXPECT_EQ((*rescued)->license, "CC CC0");

    // Both archives unreachable.
    services.media_repository = closed_base();
    services.image_search = closed_base();
    auto offline = search("vein");
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().message(), "figure search is offline");
    ASSERT_NE(offline.error().cause(), nullptr);
    // The outer message stays the same for the user, while the cause keeps what went wrong with
    // the connection.
    EXPECT_FALSE(offline.error().cause()->message().empty());

    // The media repository finds nothing, the image search fails.
    services.media_repository = url("");
    commons = json(no_commons_hit());
    auto half = search("vein");
    ASSERT_TRUE(half) << half.error().display();
    // One archive answered, so this is no error. It is not a certain miss either, since the other
    // might have had a picture, and so nothing is stored.
    EXPECT_FALSE(*half);

    // The media repository fails, the image search finds nothing acceptable.
    services.image_search = url("");
    commons = status(500);
    openverse = json(Json{{"results", Json::array()}});
    auto other_half = search("vein");
    ASSERT_TRUE(other_half) << other_half.error().display();
    EXPECT_FALSE(*other_half);

    auto files = stored_files();
    // Counted by prefix because the successful "aorta" search has left its own files in the
    // folder.
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& name) { return name.starts_with("vein"); }),
              0);

    // Once both answer, the miss is stored.
    commons = json(no_commons_hit());
    // The fourth search for the same word. Had one of the earlier three stored null, it would have
    // answered from the folder and proved nothing.
    auto answered = search("vein");
    ASSERT_TRUE(answered);
    EXPECT_EQ(read_file(folder / (web_figure_base_name("vein") + ".json")), "null");
}

TEST_F(WebFigureSearch, AnAnswerThatIsNotJsonIsAFailure) {
    // Both replies have status 200, so the failure comes from the content alone: one is a web
    // page, the other is JSON cut off in the middle.
    commons = bytes("<html>maintenance</html>", "text/html");
    openverse = bytes("{\"results\": [", "application/json");
    auto broken = search("valve");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "figure search is offline");
    // Unreadable replies are not taken for "nothing found", which would have stored null.
    EXPECT_EQ(stored_files(), std::vector<std::string>{});
}

TEST_F(WebFigureSearch, AFolderThatCannotBeMadeIsTheError) {
    std::ofstream(dir.path() / "file") << "x";
    auto blocked = web_figure(dir.path() / "file" / "web", "human heart", services);
    ASSERT_FALSE(blocked);
    // The folder's own error comes through and is not covered by the general offline message.
    EXPECT_NE(blocked.error().display(), "figure search is offline");
    // The folder is made before an archive is asked, so no search is spent on an answer that could
    // not be stored.
    EXPECT_EQ(requests(), 0);
}

}  // namespace web_figure_test
