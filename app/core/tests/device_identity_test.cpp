// The installation's identity: which candidates pass, when the stored
// identity wins and when it is replaced, the computer's name, and the
// `device_info` reply.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "commands/common/reply.h"
#include "device_identity.h"
#include "temp_folder.h"

namespace device_identity_test {

namespace fs = std::filesystem;

// A missing file reads as empty text, so comparing with a non-empty identity also proves that the
// file exists.
std::string content_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DeviceIdentity, CandidatesOfEightToOneHundredTwentyEightSafeBytes) {
    struct Case {
        std::string candidate;
        bool valid;
    };
    // The lengths stand on both sides of each limit: 7 and 129 bytes fail, 8 and 128 pass. The
    // other rows try single characters: hyphen, underscore, digits and both cases pass, while a
    // space, a dot, accented letters and a line break do not.
    const Case cases[] = {
        {std::string(7, 'a'), false},      {std::string(8, 'a'), true},
        {std::string(128, 'Z'), true},     {std::string(129, 'Z'), false},
        {"device-01_AB", true},            {"device 01", false},
        {"device.01", false},              {"device-\u00e9t\u00e9", false},
        {"device-01\n", false},            {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_device_identity(c.candidate), c.valid) << c.candidate;
        // A fresh folder for each case, since an identity stored by an earlier case would win over
        // the next candidate.
        TempFolder folder;
        // The "data" folder does not exist yet, so a valid candidate also shows that
        // device_identity creates it.
        auto info = device_identity(folder.path() / "data", c.candidate);
        if (c.valid) {
            ASSERT_TRUE(info) << info.error().display();
            EXPECT_EQ(info->device_id, c.candidate);
            // An exact match: the identity is written without a line break.
            EXPECT_EQ(content_of(folder.path() / "data" / "device-id.txt"), c.candidate);
        } else {
            ASSERT_FALSE(info) << c.candidate;
            EXPECT_EQ(info.error().display(), "Invalid device identity");
            EXPECT_FALSE(fs::exists(folder.path() / "data")) << "nothing is made for a bad candidate";
        }
    }
}

TEST(DeviceIdentity, TheStoredIdentityStaysWhileValid) {
    TempFolder folder;
    const auto file = folder.path() / "device-id.txt";

    // Kept, without its line break; the file is left as it was.
    folder.write("device-id.txt", "first-device-01\n");
    // The second candidate is valid too, so only the stored identity's precedence can explain the
    // answer.
    auto kept = device_identity(folder.path(), "second-device-02");
    ASSERT_TRUE(kept) << kept.error().display();
    EXPECT_EQ(kept->device_id, "first-device-01");
    EXPECT_EQ(content_of(file), "first-device-01\n");

    // A bad candidate is refused whatever the file holds.
    auto refused = device_identity(folder.path(), "bad id");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Invalid device identity");

    // An invalid stored identity is replaced by the candidate.
    for (const char* stored : {"short-1", "has space in it", "", "\xff\xfe-not-text-at-all"}) {
        folder.write("device-id.txt", stored);
        auto replaced = device_identity(folder.path(), "second-device-02");
        ASSERT_TRUE(replaced) << replaced.error().display();
        EXPECT_EQ(replaced->device_id, "second-device-02") << stored;
        EXPECT_EQ(content_of(file), "second-device-02");
    }
    // The single entry left is device-id.txt itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
        << "no temporary file is left beside the identity";
}

TEST(DeviceIdentity, FolderAndWriteFailuresAnswerWithTheSystemText) {
    TempFolder folder;
    // A plain file stands where a parent folder is needed, so creating "data" beneath it fails
    // before any identity is written.
    auto blocker = folder.write("not-a-folder", "");
    auto under_file = device_identity(blocker / "data", "device-0001");
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error().display(), "Not a directory (os error 20)");


    // The identity's name taken by a folder: the file cannot be written.
    fs::create_directories(folder.path() / "taken" / "device-id.txt" / "inside");
    auto unwritable = device_identity(folder.path() / "taken", "device-0001");
    ASSERT_FALSE(unwritable);
    EXPECT_NE(unwritable.error().display().find("Is a directory"), std::string::npos)
        << unwritable.error().display();
    // The one remaining entry is the blocking folder named device-id.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() / "taken"), fs::directory_iterator()), 1)
        << "the temporary file is removed";
}

TEST(DeviceIdentity, ComputerName) {
    // Both long names are kept in variables of their own because the cases below hold only
    // pointers into them.
    const std::string long_name(150, 'n');
    std::string accented;
    // Each letter takes two bytes, 300 in all. A limit counted in bytes would keep 50 letters, so
    // this case shows that characters are counted.
    for (int i = 0; i < 150; ++i) accented += "\u00e9";
    struct Case {
        const char* computer_name;
        const char* host_name;
        std::string name;
    };
    const Case cases[] = {
        {nullptr, nullptr, "macOS computer"},
        {"   ", "studio", "macOS computer"},  // a blank COMPUTERNAME does not fall through
        {"", "studio", "macOS computer"},
        {nullptr, "studio", "studio"},
        {nullptr, "  ", "macOS computer"},
        {"\xff", "studio", "studio"},  // not valid UTF-8 counts as unset
        {"  Lab PC ", "studio", "  Lab PC "},
        {long_name.c_str(), nullptr, std::string(100, 'n')},
        {accented.c_str(), nullptr, accented.substr(0, 200)},  // 100 characters, 200 bytes
    };
    // Names that pass are compared with their spaces: "  Lab PC " comes back untrimmed, although a
    // name of nothing but spaces is refused.
    for (const auto& c : cases)
        EXPECT_EQ(device_name(c.computer_name, c.host_name), c.name)
            << (c.computer_name ? c.computer_name : "(unset)") << " / " << (c.host_name ? c.host_name : "(unset)");
}

TEST(DeviceIdentity, TheReplyNamesTheComputerFromTheEnvironment) {
    TempFolder folder;
    ::setenv("COMPUTERNAME", " ", 1);
    ::setenv("HOSTNAME", "studio", 1);
    // COMPUTERNAME is blank here, so the fixed name is expected even though HOSTNAME is set.
    auto info = device_identity(folder.path(), "device-0001");
    ASSERT_TRUE(info) << info.error().display();
    // Compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(commands::record_reply(*info).text(),
              R"({"device_id":"device-0001","name":"macOS computer","os":"macOS","app_version":"0.1.77"})");
    ::unsetenv("COMPUTERNAME");
    // The same folder with another candidate: the name is worked out afresh from the environment,
    // while the identity comes from the file written by the first call.
    info = device_identity(folder.path(), "device-0002");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "studio");
    EXPECT_EQ(info->device_id, "device-0001");
}

TEST(DeviceIdentity, TheCommandChecksTheCandidateFirst) {
    AppState app_state;
    ModelsState models;
    // Holds pointers to the two states, which therefore have to live as long as the calls made
    // through `answer`.
    commands::Env env{nullptr, &app_state, &models};  // no shell: no data folder
    auto answer = [&](const char* args) {
        return test_support::error_text(test_support::reply_json(env, "device_info", nlohmann::json::parse(args)));
    };
    // Without a data folder a valid candidate fails as well, so getting the identity error for the
    // short one shows that it is checked before the folder is looked up.
    EXPECT_EQ(answer(R"({"candidateId":"short"})"), "Invalid device identity");
    EXPECT_EQ(answer(R"({"candidateId":"device-0001"})"), "The application data folder is unavailable.");
    EXPECT_EQ(answer(R"({})"),
              "invalid args `candidateId` for command `device_info`: command device_info missing required key candidateId");
}

}  // namespace device_identity_test
