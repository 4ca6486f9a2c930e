// The English text road as a listener hears it, in both voices (American
// af_heart, British bf_isabella): words read by their role and their case,
// the article, built endings, names read whole by espeak-ng, and numbers,
// money, dates, units, versions, code and paths read as a person reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/text_case.h"
#include "models/model_dir.h"
#include "tts/internal/phonemize/espeak_english.h"
#include "tts/internal/phonemize/lexicons.h"
#include "tts/internal/phonemize/normalize.h"
#include "tts/internal/phonemize/phonemizer.h"
#include "tts/internal/phonemize/tagger.h"
#include "tts/internal/speech_notation/written_forms.h"
#include "tts/speech_notation/speech_notation.h"
#include "tts/tts.h"

namespace reading_aloud_test {

using tts::phonemize::Accent;
using tts::phonemize::Phonemizer;
using tts::phonemize::Tagger;

// The tests take two roads. Whole sentences go through the loaded engine, by said and words_said,
// and the expected sounds are mostly looked up in two phonemizers built here from the same kind of
// dictionaries. Loading is done once for the suite, so the tests share these objects and must not
// leave changes in them that another test relies on.
class ReadingAloud : public ::testing::Test {
protected:
    // A failed ASSERT returns from this function at once, so the pointers not yet filled stay
    // null. That is why the definitions below start them at null: the teardown can then delete
    // them all the same.
    static void SetUpTestSuite() {
        // Must come before the engine is loaded, so that the load already sees this path. The last
        // argument, 1, replaces a value that the environment may already hold.
        setenv("ORT_DYLIB_PATH", QD_ONNXRUNTIME_LIBRARY, 1);
        models_ = new test_support::ModelDir("components/tts/tests/make_voice_models.py");
        ASSERT_TRUE(models_->made()) << models_->command();
        auto engine = tts::Tts::load({models_->file("voice").string(), "af_heart", 1, 1.0f});
        ASSERT_TRUE(engine) << engine.error().display();
        // The shared pointer itself lives on the heap, so the suite's hold on the engine ends in
        // TearDownTestSuite and not when the program's statics are destroyed.
        engine_ = new std::shared_ptr<tts::Tts>(std::move(*engine));
        // One constant tagger serves both phonemizers; each keeps a share of it, so the order in
        // which they are deleted does not matter.
        auto tagger = std::make_shared<const Tagger>(Tagger::from_model_str(tts::phonemize::tagger_model()));
        // The lexicon and the accent must be changed as a pair: the accent also decides how built
        // endings sound, so an American lexicon with the British accent would give mixed readings.
        us_ = new Phonemizer(Phonemizer::from_lexicon_str(tts::phonemize::american_lexicon(), Accent::American, tagger));
        gb_ = new Phonemizer(Phonemizer::from_lexicon_str(tts::phonemize::british_lexicon(), Accent::British, tagger));
    }
    // The engine goes before the model directory it was loaded from. Deleting a null pointer does
    // nothing, so this also works after a setup that stopped early.
    static void TearDownTestSuite() {
        delete engine_;
        delete models_;
        delete us_;
        delete gb_;
    }

    // The phonemes the voice is given for a sentence.
    static std::string said(const std::string& sentence, Accent accent) {
        auto& engine = **engine_;
        // The voice is set on every call, because the engine is shared and the tests switch
        // between the two accents from one sentence to the next.
        EXPECT_TRUE(engine.set_voice(accent == Accent::American ? "af_heart" : "bf_isabella"));
        auto utterance = engine.prepare(sentence, "en");
        // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns nothing.
        // After a failure the caller gets an empty string, and words_said then returns no words at
        // all.
        EXPECT_TRUE(utterance) << sentence;
        return utterance ? utterance->phonemes : std::string();
    }

    // The sentence's words as the voice says them, marks left off.
    static std::vector<std::string> words_said(const std::string& sentence, Accent accent) {
        // Cuts at single spaces, so a word's index here matches its place in the sentence only
        // while each written word gives exactly one spoken word. An acronym such as "US" fits this
        // because its letter names are joined without a space.
        std::vector<std::string> words;
        std::string phonemes = said(sentence, accent);
        for (size_t start = 0; start < phonemes.size();) {
            // For the last word find returns npos, the largest size_t, and min turns that into the
            // end of the string.
            size_t end = std::min(phonemes.size(), phonemes.find(' ', start));
            std::string word = phonemes.substr(start, end - start);
            // Only marks at the end of a word are removed, and as many as stand there. The search
            // is by byte, which is fine for these ASCII marks: no byte of a longer UTF-8 character
            // equals one of them.
            while (!word.empty() && std::string_view(",.;:!?").find(word.back()) != std::string_view::npos)
                word.pop_back();
            // Pushed even when empty, as between two spaces in a row, so later words move up by
            // one index in that case.
            words.push_back(word);
            // Steps over the space. After the last word start is one past the size, which ends the
            // loop.
            start = end + 1;
        }
        return words;
    }

    // The text a sentence becomes before its words are looked up.
    static std::string words_of(const std::string& text, Accent accent) {
        // The order changes the words and not just their sequence: "July 4" becomes "July fourth"
        // with the month first and "the fourth of July" with the day first.
        const auto order = accent == Accent::American ? tts::speech_notation::DateOrder::MonthFirst
                                                      : tts::speech_notation::DateOrder::DayFirst;
        // The calls run from the inside out: written forms such as dates and money are read first,
        // then the speech notation, and normalize comes last. Normalizing first would spell out
        // the digits that the date and money rules look for.
        std::string normalized = tts::phonemize::normalize(
            tts::speech_notation::for_speech(tts::speech_notation::read_written_forms(text, order)));
        std::string out;
        // Squeezes each run of spaces to one and drops leading ones, so the tables need not follow
        // the double spaces normalize leaves around symbols. The loop after it removes the spaces
        // at the end.
        for (char c : normalized)
            if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }

    static const Phonemizer& lexicon(Accent accent) { return accent == Accent::American ? *us_ : *gb_; }

    // The dictionary's reading of a word in a role.
    static std::string role_reading(Accent accent, const std::string& word, std::string_view role) {
        // Looks for the role's own entry first. A word without one falls back to its plain lexicon
        // reading, and a word found in neither gives an empty string. A row in a test may
        // therefore name a role the dictionary lacks and still expect the plain reading.
        const auto& roles = lexicon(accent).roles;
        auto it = roles.find(word);
        if (it != roles.end())
            for (const auto& entry : it->second)
                if (entry.tag == role) return std::string(entry.reading);
        auto plain = lexicon(accent).lexicon.find(word);
        return plain == lexicon(accent).lexicon.end() ? std::string() : std::string(plain->second);
    }

    static test_support::ModelDir* models_;
    static std::shared_ptr<tts::Tts>* engine_;
    static Phonemizer* us_;
    static Phonemizer* gb_;
};

// Static members that are not inline need one definition outside the class.
test_support::ModelDir* ReadingAloud::models_ = nullptr;
std::shared_ptr<tts::Tts>* ReadingAloud::engine_ = nullptr;
Phonemizer* ReadingAloud::us_ = nullptr;
Phonemizer* ReadingAloud::gb_ = nullptr;

constexpr Accent kAccents[] = {Accent::American, Accent::British};

// Used in failure messages; keep the names in step with those said passes to set_voice.
const char* name_of(Accent accent) { return accent == Accent::American ? "af_heart" : "bf_isabella"; }

// Each heteronym gets the entry of its role in the sentence ("DEFAULT" is
// the entry's own reading).
TEST_F(ReadingAloud, HeteronymsAreReadByTheirRole) {
    // The word index counts from zero, and the heteronym is the dictionary key in lower case, even
    // where the sentence begins with it: "Close the file first." looks up "close".
    struct Case {
        const char* sentence;
        size_t word;  // which word of the sentence
        const char* heteronym;
        const char* role;
    };
    // Several words appear in two roles, as "record" does at index 1 of both its sentences, so
    // only the words around it can tell the readings apart.
    const Case cases[] = {
        {"We record the result.", 1, "record", "VERB"},
        {"The record is old.", 1, "record", "DEFAULT"},
        {"I will present the graph.", 2, "present", "VERB"},
        {"The present value is small.", 1, "present", "DEFAULT"},
        {"Close the file first.", 0, "close", "VERB"},
        {"The use of loops is common.", 1, "use", "NOUN"},
        {"We use loops.", 1, "use", "DEFAULT"},
        {"Yesterday I read the manual.", 2, "read", "VBD"},
        {"You should read the manual.", 2, "read", "DEFAULT"},
        {"Many users live here.", 2, "live", "VERB"},
        {"I object to that plan.", 1, "object", "VERB"},
        {"Each object has a type.", 1, "object", "DEFAULT"},
        {"They used to wait.", 1, "used", "VBD"},
        {"The project was used widely.", 3, "used", "DEFAULT"},
        {"We estimate the mean.", 1, "estimate", "DEFAULT"},
        {"The estimate is rough.", 1, "estimate", "NOUN"},
        {"I like that book.", 2, "that", "DT"},
    };
    for (Accent accent : kAccents)
        for (const Case& c : cases) {
            const auto words = words_said(c.sentence, accent);
            // Stops the test before an index past the end is used, for instance when a sentence
            // gave no phonemes.
            ASSERT_LT(c.word, words.size()) << c.sentence;
            // The expected sound comes from the accent's own dictionary, which lets one table
            // serve both voices.
            EXPECT_EQ(words[c.word], role_reading(accent, c.heteronym, c.role))
                << name_of(accent) << ": " << c.sentence << " (" << c.role << ")";
        }
    // A role the dictionaries give the word's stem: "lived" on live as a verb.
    for (Accent accent : kAccents) {
        // Makes sure the word has no entry of its own; otherwise the next check would test a
        // lookup and not the ending. The ending is a plain "d" because the stem ends in a voiced
        // sound.
        ASSERT_FALSE(lexicon(accent).lexicon.contains("lived"));
        EXPECT_EQ(words_said("He lived there.", accent)[1], role_reading(accent, "live", "VERB") + "d")
            << name_of(accent);
    }
}

// The entry in the word's own case wins; a role without a reading of its own
// is spelled; a capitalised first word is a name only when tagged as one.
TEST_F(ReadingAloud, CaseKeptEntries) {
    for (Accent accent : kAccents) {
        const auto gnu = words_said("We use GNU Octave.", accent);
        EXPECT_EQ(gnu[2], lexicon(accent).lexicon.at("GNU")) << name_of(accent);
        // Shows that the two entries differ, without which the check above could not tell which of
        // them was used.
        EXPECT_NE(gnu[2], lexicon(accent).lexicon.at("gnu")) << name_of(accent);
        // The expected reading is the names of the letters u and s run together. The sentence
        // after it has the same letters in lower case, which must be read as the pronoun.
        EXPECT_EQ(words_said("He moved to the US.", accent)[4],
                  std::string(lexicon(accent).lexicon.at("u")) + std::string(lexicon(accent).lexicon.at("s")))
            << name_of(accent);
        EXPECT_EQ(words_said("Let us begin.", accent)[1], lexicon(accent).lexicon.at("us")) << name_of(accent);
        // The capital comes only from the start of the sentence, so the lower-case entry for the
        // verb is wanted and not the one for the nationality.
        EXPECT_EQ(words_said("Polish the surface.", accent)[0], lexicon(accent).lexicon.at("polish"))
            << name_of(accent);
        // The Part's listed acronyms stay spelled although "WHO" has an entry.
        const auto& letters = lexicon(accent).lexicon;
        // Three letter names joined without spaces, so the acronym still counts as one word at
        // index 1.
        EXPECT_EQ(words_said("The WHO said so.", accent)[1],
                  std::string(letters.at("w")) + std::string(letters.at("h")) + std::string(letters.at("o")))
            << name_of(accent);
    }
}

// The same letter is told apart by its role and not by its case: the capital "A" that opens a
// sentence is weak, while the small "a" after "option" is named.
TEST_F(ReadingAloud, TheArticleAIsWeakAndTheLetterKeepsItsName) {
    for (Accent accent : kAccents) {
        EXPECT_EQ(words_said("A cell has a wall.", accent)[0], "ə") << name_of(accent);
        EXPECT_EQ(words_said("A cell has a wall.", accent)[3], "ə") << name_of(accent);
        EXPECT_EQ(words_said("Pick option a.", accent)[2], lexicon(accent).lexicon.at("a")) << name_of(accent);
        EXPECT_EQ(words_said("Take vitamin A every day.", accent)[2], lexicon(accent).lexicon.at("A"))
            << name_of(accent);
    }
}

// Endings the phonemizer builds follow the sound before them.
TEST_F(ReadingAloud, BuiltEndingsFollowTheSoundBeforeThem) {
    struct Case {
        Accent accent;
        const char* word;
        const char* reading;
    };
    // The ending -ed has three forms: "t" after a voiceless sound (passed), a vowel and "d" after
    // t or d (wanted), and "d" elsewhere (lived). The vowel is ᵻ in the American voice and ɪ in
    // the British one.
    const Case cases[] = {
        {Accent::American, "released", "ɹəlˈist"},  {Accent::American, "replaced", "ɹəplˈAst"},
        {Accent::American, "launched", "lˈɔnʧt"},   {Accent::American, "wanted", "wˈɑntᵻd"},
        {Accent::British, "lasted", "lˈɑːstɪd"},    {Accent::British, "passed", "pˈɑːst"},
        {Accent::British, "lived", "lˈɪvd"},         {Accent::American, "lived", "lˈɪvd"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(lexicon(c.accent).lexicon.contains(c.word)) << c.word;
        // The tag is handed over directly, so no sentence has to be tagged and a failure points at
        // the ending itself.
        EXPECT_EQ(lexicon(c.accent).word(c.word, {.tag = "VBD"}), c.reading) << name_of(c.accent) << ": " << c.word;
    }
    // -s and -ed after each kind of sound, on a small lexicon.
    const char* fixture = "kiss k ˈ ɪ s\nrate ɹ ˈ A t\nplay p l ˈ A\nstop s t ˈ ɑ p\nbuzz b ˈ ʌ z\nfade f ˈ A d\n";
    // The American column also softens a t between vowels when the ending starts with one: "rate"
    // gives ɹˈAɾᵻd and ɹˈAɾɪŋ. In "rates" an s follows, so the t stays, and the British column
    // keeps it throughout.
    const struct {
        const char* word;
        const char* american;
        const char* british;
    } endings[] = {
        {"kisses", "kˈɪsᵻz", "kˈɪsɪz"}, {"kissed", "kˈɪst", "kˈɪst"},   {"rated", "ɹˈAɾᵻd", "ɹˈAtɪd"},
        {"rates", "ɹˈAts", "ɹˈAts"},    {"played", "plˈAd", "plˈAd"},   {"plays", "plˈAz", "plˈAz"},
        {"stops", "stˈɑps", "stˈɑps"},  {"buzzes", "bˈʌzᵻz", "bˈʌzɪz"}, {"faded", "fˈAdᵻd", "fˈAdɪd"},
        {"rating", "ɹˈAɾɪŋ", "ɹˈAtɪŋ"},
    };
    auto american = Phonemizer::from_lexicon_str(fixture);
    auto british = Phonemizer::from_lexicon_str(fixture);
    // Both phonemizers hold the same entries, so a difference between the columns can come only
    // from this field: "kisses" ends in ᵻz without it and in ɪz with it.
    british.accent = Accent::British;
    for (const auto& e : endings) {
        EXPECT_EQ(american.word(e.word), e.american) << e.word;
        EXPECT_EQ(british.word(e.word), e.british) << e.word;
    }
}

// A whole word no dictionary holds is espeak-ng's, never its dictionary
// pieces or a respelling.
TEST_F(ReadingAloud, UnknownWordsReachEspeakWhole) {
    const struct {
        Accent accent;
        const char* name;
    } names[] = {{Accent::American, "Debian"},  {Accent::British, "Debian"}, {Accent::American, "Fermat"},
                 {Accent::British, "Fermat"},   {Accent::American, "Noether"}, {Accent::British, "Noether"},
                 {Accent::British, "skewness"}};
    for (const auto& [accent, name] : names) {
        // The name is lowered first, because the dictionary keys for ordinary words are in lower
        // case and "Debian" would not find an entry "debian".
        ASSERT_FALSE(lexicon(accent).lexicon.contains(common::full_lower(name))) << name;
        // The expected value is asked of espeak-ng itself, so this checks which road the word
        // takes and not how the name sounds.
        EXPECT_EQ(lexicon(accent).word(name), tts::phonemize::espeak_word(name, accent)) << name_of(accent) << name;
        // Aimed at "Noether": the spelling rule that turns "foetus" into "fetus" would make it
        // "nether", a word the lexicons hold.
        EXPECT_NE(lexicon(accent).word(name), lexicon(accent).lexicon.at("nether")) << name;
    }
}

// Numbers and notation as a person reads them, American and British.
TEST_F(ReadingAloud, NumbersAndNotationAsAPersonReadsThem) {
    struct Case {
        const char* text;
        const char* american;
        const char* british;  // null: as the American
    };
    // These rows stop at the text, before any phonemes, so a failure here lies in the rewriting
    // and not in the dictionaries. Single and plural units are both covered, as in "one kilogram"
    // beside "five milligrams".
    const Case cases[] = {
        // money
        {"It costs $4.99.", "It costs four dollars ninety nine cents.", nullptr},
        {"Pay €20 or 20€.", "Pay twenty euros or twenty euros.", nullptr},
        {"It was £15 and £3.50.", "It was fifteen pounds and three pounds fifty pence.", nullptr},
        {"They raised $3.2 billion.", "They raised three point two billion dollars.", nullptr},
        {"A $1 fee and $0.05 tax.", "A one dollar fee and five cents tax.", nullptr},
        // Roman numerals where they are numerals
        {"Read Chapter IV and Part I.", "Read Chapter four and Part one.", nullptr},
        {"Henry VIII and Louis XIV met.", "Henry the eighth and Louis the fourteenth met.", nullptr},
        {"After World War II, I left.", "After World War two, I left.", nullptr},
        // ordinals and dates
        {"The 21st and 3rd rows.", "The twenty first and third rows.", nullptr},
        {"On July 4 we met.", "On July fourth we met.", "On the fourth of July we met."},
        {"Since January 1, 2024 it works.", "Since January first, twenty twenty four it works.",
         "Since the first of January twenty twenty four it works."},
        // ranges, years and counts, decades
        {"See pages 10-12.", "See pages ten to twelve.", nullptr},
        {"The war of 1914–1918 ended.", "The war of nineteen fourteen to nineteen eighteen ended.", nullptr},
        {"It has 2048 bytes.", "It has two thousand forty eight bytes.", nullptr},
        {"It took 2000 days.", "It took two thousand days.", nullptr},
        {"In 1905 he wrote.", "In nineteen oh five he wrote.", nullptr},
        {"From 1990 to 2010 it grew.", "From nineteen ninety to twenty ten it grew.", nullptr},
        {"By 2000 it was done.", "By two thousand it was done.", nullptr},
        {"The 1990s and the 2000s.", "The nineteen nineties and the two thousands.", nullptr},
        // fractions, not dates or divisions
        {"About 3/4 of 2/3 of 1/2.", "About three quarters of two thirds of one half.", nullptr},
        {"Then 1024/8 is large.", "Then one thousand twenty four divided by eight is large.", nullptr},
        // units
        {"Run 5 km at 20 km/h.", "Run five kilometers at twenty kilometers per hour.", nullptr},
        {"It fell at 9.8 m/s².", "It fell at nine point eight meters per second squared.", nullptr},
        {"Use 1 kg, 5 mg and 3 g.", "Use one kilogram, five milligrams and three grams.", nullptr},
        {"Wait 1 s or 250 ms.", "Wait one second or two hundred fifty milliseconds.", nullptr},
        {"At 25 °C and 3 GHz.", "At twenty five degrees Celsius and three gigahertz.", nullptr},
        {"A 16 GB card and 512 KB.", "A sixteen gigabytes card and five hundred twelve kilobytes.", nullptr},
        {"It used 5 kWh at 230 V.", "It used five kilowatt hours at two hundred thirty volts.", nullptr},
        // versions
        {"Install Python 3.10 now.", "Install Python three point ten now.", nullptr},
        {"Get v2.0.1 today.", "Get version two point oh point one today.", nullptr},
        // the heading rule drops no number
        {"2.5 Million users joined.", "two point five Million users joined.", nullptr},
        {"2.3 Osmosis moves water.", "Osmosis moves water.", nullptr},
        // abbreviations
        {"We met at 5 p.m. today.", "We met at five pee em today.", nullptr},
        // code and paths
        {"Edit /etc/apt/sources.list now.", "Edit slash ee tee see slash apt slash sources dot list now.", nullptr},
        {"Open results.csv first.", "Open results dot see ess vee first.", nullptr},
        {"Run ls -la and make --help.", "Run ls dash ell ay and make dash dash help.", nullptr},
        {"Build && test || stop.", "Build and test or stop.", nullptr},
        {"Set x_max but keep x_1.", "Set x underscore max but keep x sub one.", nullptr},
        {"Plot f(x) and g(x, y).", "Plot f of x and g of x, y.", nullptr},
    };
    for (Accent accent : kAccents)
        for (const Case& c : cases) {
            // The British column is used only when it is filled; a null there means both voices
            // share the American text.
            const char* want = accent == Accent::British && c.british != nullptr ? c.british : c.american;
            EXPECT_EQ(words_of(c.text, accent), want) << name_of(accent) << ": " << c.text;
        }
}

// A programmer's names by their pieces, and no full stop inside a path, a
// file name, a version or an abbreviation reaches the voice.
TEST_F(ReadingAloud, NoSentenceStopInsideNotation) {
    for (Accent accent : kAccents) {
        // The sentence deliberately has no full stop at its end, so any "." among the phonemes
        // must have come from the notation inside it. Adding a final stop would make the check
        // below fail.
        const std::string phonemes = said(
            "Edit /etc/apt/sources.list and results.csv with v2.0.1 and Octave 8.4, e.g. at 5 p.m. in the U.S. "
            "with Dr. Rao, approx. twice",
            accent);
        EXPECT_EQ(phonemes.find('.'), std::string::npos) << name_of(accent) << ": " << phonemes;
        // "printf" must be read as the word "print" followed at once by the name of the letter f,
        // with no space, so that it remains the second word.
        EXPECT_EQ(words_said("Call printf now.", accent)[1],
                  lexicon(accent).word("print") + std::string(lexicon(accent).lexicon.at("f")))
            << name_of(accent);
    }
}

}  // namespace reading_aloud_test
