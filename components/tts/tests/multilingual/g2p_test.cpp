// The pronunciation engine's text road, run against a small asset and the
// stand-in network (which spells back what it was given) through the real
// ONNX Runtime.
#include "tts/internal/multilingual/g2p.h"

#include "models/model_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using nlohmann::json;
using tts::multilingual::G2p;
using tts::multilingual::OnnxPieceModel;

namespace g2p_test {

json fixture_asset() {
    json symbols = json::array({"<s1>", "<s2>", "<hi>", "<fr>", "<es>", "<en-us>", "<en-gb>", "#"});
    for (char c = 'a'; c <= 'z'; ++c) symbols.push_back(std::string(1, c));
    symbols.push_back("é");
    symbols.push_back("<unk>");
    json in = json::array({"<pad>"});
    json out = json::array({"<blank>"});
    for (const auto& s : symbols) {
        in.push_back(s);
        out.push_back(s);  // output id n spells input symbol n
    }
    json asset;
    asset["vocab"]["in"] = in;
    asset["vocab"]["out"] = out;
    asset["lexicon"]["es"]["w"] = {{"hola", "ˈola"}, {"con", "kˈon"}, {"por", "poɾ"},
                                   {"ciento", "θjˈento"}, {"café", "kafˈe"}};
    // Context keys are the piece, the character before and the character after, separated by tabs,
    // with "#" for no neighbour. The number 7 is there on purpose: "hola" alone must skip it and
    // fall back to the word map.
    asset["lexicon"]["es"]["c"] = {{"con\t#\tf", "kon"}, {"hola\t#\t#", 7}};
    asset["lexicon"]["fr"]["w"] = json::object();
    asset["lexicon"]["fr"]["c"] = json::object();
    asset["numbers"]["es"] = {{"2", "dˈos"}, {"3", "tɾˈes"}, {"50", "θinkwˈenta"}};
    asset["numbers"]["fr"] = {{"0", "zeʁˈo"}, {"1", "ˈœ̃"}, {"thousand", "mˈil"}, {"million", "miljˈɔ̃"}};
    // Hindi has a number but no lexicon section, so its words have to reach the network.
    asset["numbers"]["hi"] = {{"1", "ˈeːk"}};
    return asset;
}

class G2pTest : public ::testing::Test {
protected:
    // The models are generated once by the script and shared by the whole suite; a failed run
    // reports the command.
    static void SetUpTestSuite() {
        models_ = new test_support::ModelDir("components/tts/tests/multilingual/make_g2p_models.py");
        ASSERT_TRUE(models_->made()) << models_->command();
    }
    static void TearDownTestSuite() { delete models_; }

    // Builds an engine around the named model file. A failure in loading the runtime or creating
    // the model is returned as the error, so the calling test can print it.
    static common::Result<G2p> engine(const std::string& model_file, const json& asset = fixture_asset()) {
        auto runtime = onnx::Runtime::load(QD_ONNXRUNTIME_LIBRARY);
        if (!runtime) return std::unexpected(runtime.error());
        std::string bytes = models_->bytes(model_file);
        auto model = OnnxPieceModel::create(**runtime, std::as_bytes(std::span(bytes)));
        if (!model) return std::unexpected(model.error());
        return G2p::from_asset(asset.dump(), std::move(*model));
    }

    static test_support::ModelDir* models_;
};

test_support::ModelDir* G2pTest::models_ = nullptr;

// What the stand-in network answers for a piece it was given.
std::string echo(std::string language, std::string before, std::string piece, std::string after) {
    // This is also the order of the network's input. For "hola" on its own in Spanish the answer
    // is "<es>#<s1>hola<s2>#".
    return fmt::format("<{}>{}<s1>{}<s2>{}", language, before, piece, after);
}

TEST_F(G2pTest, WordsArePiecesLookedUpWithTheirContexts) {
    auto g2p = engine("echo.onnx");
    ASSERT_TRUE(g2p) << g2p.error().display();
    struct Case {
        std::string language, text, phonemes;
    };
    // Neighbours are single lower-case characters of the adjoining words: in "con fuego" the first
    // word sees "f" and the second sees "n". Punctuation cuts that link, so in "con, fuego" both
    // sides are "#", the context entry no longer fits and "con" takes its word reading. In "50%"
    // the sign is read through the word entries for "por" and "ciento", but without a number
    // before it, it stays a sign. In French, "1 0000" does not join because the second group has
    // four digits.
    const Case cases[] = {
        {"es", "hola", "ˈola"},
        // The word map is case-sensitive; the network gets lower case.
        {"es", "Hola", echo("es", "#", "hola", "#")},
        // A context entry wins over the word; a non-string one is skipped.
        {"es", "con fuego", "kon " + echo("es", "n", "fuego", "#")},
        {"es", "con, fuego", "kˈon, " + echo("es", "#", "fuego", "#")},
        {"es", "El Fuego", echo("es", "#", "el", "f") + " " + echo("es", "l", "fuego", "#")},
        {"es", "(casa) mía", "(" + echo("es", "#", "casa", "#") + ") " + echo("es", "#", "m<unk>a", "#")},
        // Guillemets become curly quotes that stay around the word.
        {"es", "«hola»", "“ˈola”"},
        {"es", "cafe\u0301", "kafˈe"},  // NFC before look-up
        // Digits and letters are separate pieces; later pieces have "#" before.
        {"es", "3D", "tɾˈes " + echo("es", "#", "d", "#")},
        {"es", "a2b", echo("es", "#", "a", "#") + " dˈos " + echo("es", "#", "b", "#")},
        {"es", "50% 50 %", "θinkwˈenta poɾ θjˈento θinkwˈenta poɾ θjˈento"},
        {"es", "% con", "% kˈon"},
        // Hyphens never reach the output, not even as words of their own.
        {"es", "a - b", echo("es", "#", "a", "#") + "  " + echo("es", "#", "b", "#")},
        {"es", "-/:", "/:"},
        // French groups of thousands join into one number.
        {"fr", "1 000 000", "œ̃ miljˈɔ̃"},
        {"fr", "1\u00A0000\u00A0000", "œ̃ miljˈɔ̃"},
        {"fr", "1\u202F000", "mˈil"},
        {"fr", "1 0000", "ˈœ̃ zeʁˈo"},
        // Devanagari digits are not ASCII digits: they go to the network.
        {"hi", "१२", echo("hi", "#", "<unk><unk>", "#")},
        {"hi", "कदम।और", echo("hi", "#", "<unk><unk><unk>", "#") + "। " + echo("hi", "#", "<unk><unk>", "#")},
    };
    for (const Case& c : cases) {
        auto said = g2p->phonemes(c.text, c.language);
        ASSERT_TRUE(said) << c.text << ": " << said.error().display();
        EXPECT_EQ(*said, c.phonemes) << c.language << " " << c.text;
    }
}

TEST_F(G2pTest, TheNetworkSeesAtMostSixtyCharactersOfAPiece) {
    auto g2p = engine("echo.onnx");
    ASSERT_TRUE(g2p) << g2p.error().display();
    std::string long_piece(70, 'x');
    auto said = g2p->phonemes(long_piece, "es");
    ASSERT_TRUE(said);
    // The cut applies to the piece alone; the language, the contexts and the separators are still
    // complete.
    EXPECT_EQ(*said, echo("es", "#", std::string(60, 'x'), "#"));
    auto ids = OnnxPieceModel::input_ids(g2p->vocabularies(), {"es", "#", long_piece, "#"});
    // 60 characters plus the language, the two contexts and the two separators make 65.
    EXPECT_EQ(ids.size(), 65u);
    // Unknown language tokens and contexts take the "<unk>" id.
    auto unknown = OnnxPieceModel::input_ids(g2p->vocabularies(), {"de", "ß", "ab", "#"});
    int64_t unk = static_cast<int64_t>(g2p->vocabularies().input.at("<unk>"));
    // Position 0 is the language and position 1 the character before the piece.
    EXPECT_EQ(unknown[0], unk);
    EXPECT_EQ(unknown[1], unk);
}

TEST_F(G2pTest, DecodingDropsBlanksRepeatsAndIdsOutsideTheVocabulary) {
    tts::multilingual::Vocabularies vocab;
    vocab.output = {"<blank>", "a", "b", "ˈ"};
    const int64_t best[] = {3, 3, 1, 0, 1, 2, 2, 99, 2, 0, 0, 1};
    // Repeats are judged on neighbouring raw ids. 3, 3 gives one stress mark; 1, 0, 1 gives "aa"
    // because the blank separates them; 2, 2, 99, 2 gives "bb" because the unknown id separates
    // them too, though it writes nothing itself.
    EXPECT_EQ(OnnxPieceModel::decode(vocab, best, 12), "ˈaabba");
    // The last argument limits how many ids are read: 3, 3, 1 gives "ˈa".
    EXPECT_EQ(OnnxPieceModel::decode(vocab, best, 3), "ˈa");
}

TEST_F(G2pTest, LanguagesOtherThanHindiSpanishAndFrenchAreRefused) {
    auto g2p = engine("echo.onnx");
    ASSERT_TRUE(g2p);
    // Codes must match exactly, with no case folding and no region suffix. English is refused even
    // though the vocabulary has tokens for it, and the word used is one the Spanish lexicon knows.
    for (const char* language : {"en", "HI", "", "es-ES"}) {
        auto said = g2p->phonemes("hola", language);
        ASSERT_FALSE(said) << language;
        EXPECT_EQ(said.error().message(), "Unsupported pronunciation language");
    }
}

TEST_F(G2pTest, RuntimeErrorsOfTheNetworkArePassedOn) {
    // This model loads without complaint and fails only when it is run, so the error has to
    // surface from phonemes().
    auto g2p = engine("int32.onnx");
    ASSERT_TRUE(g2p) << g2p.error().display();
    EXPECT_EQ(*g2p->phonemes("hola", "es"), "ˈola");  // lexicon hits never run it
    auto said = g2p->phonemes("casa", "es");
    ASSERT_FALSE(said);
    EXPECT_NE(said.error().message().find("data type"), std::string::npos) << said.error().display();
}

TEST_F(G2pTest, AssetsWithoutSymbolTablesOrNotJsonAreRefused) {
    // Returns the fixture as text with one value replaced. The loop stops one key early, at the
    // parent, so for {"vocab", "in"} it walks to "vocab" and overwrites "in" there.
    auto without = [](std::initializer_list<const char*> keys, json value) {
        json asset = fixture_asset();
        json* node = &asset;
        for (auto it = keys.begin(); it + 1 != keys.end(); ++it) node = &(*node)[*it];
        (*node)[*(keys.end() - 1)] = value;
        return asset.dump();
    };
    struct Case {
        std::string asset, message;
    };
    // A table of the wrong JSON type counts as missing, just like an absent one. The last asset
    // needs its explicit length of 11, since a plain C string would end at the embedded zero byte;
    // it must fail at unpacking, not as invalid JSON.
    const Case cases[] = {
        {without({"vocab", "in"}, "abc"), "Missing G2P input vocabulary"},
        {without({"vocab"}, json::object({{"out", json::array()}})), "Missing G2P input vocabulary"},
        {without({"vocab", "out"}, json::object()), "Missing G2P output vocabulary"},
        {"{\"vocab\": ", "The pronunciation asset is not valid JSON"},
        {std::string("\x1f\x8b\x08\x00garbage", 11), "Could not unpack the pronunciation asset"},
    };
    for (const Case& c : cases) {
        // The asset is refused before any piece is sounded, so no ONNX model is needed. A new
        // piece model is made each time because from_asset takes it over.
        auto g2p = G2p::from_asset(c.asset, std::make_unique<tts::multilingual::EspeakPieceModel>());
        ASSERT_FALSE(g2p);
        EXPECT_EQ(g2p.error().message(), c.message);
    }
}

}  // namespace g2p_test
