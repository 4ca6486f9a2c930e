/*
 * Runs CLD2 over a text and puts its answer into the terms the program uses. detect_language makes
 * sure the bytes are valid UTF-8, copying them only when they are not, asks CLD2 for a summary,
 * has iso6393_of translate the language code, and takes the confidence from the list of up to
 * three languages that CLD2 fills in. A step that yields no language ends the call with none. The
 * functions share nothing but a constant table.
 */
#include "ingest/internal/language_detector.h"

#include <cld2/public/compact_lang_det.h>

#include <climits>
#include <cstdio>
#include <string_view>
#include <utility>

#include "common/unicode.h"

namespace ingest {
namespace {

// CLD2's codes (mostly ISO 639-1, some old ones such as "iw") to ISO 639-3.
// Codes CLD2 already gives in three letters are ISO 639-3 and pass through.
constexpr std::pair<std::string_view, std::string_view> kToIso6393[] = {
    {"aa", "aar"}, {"ab", "abk"}, {"af", "afr"}, {"ak", "aka"}, {"am", "amh"}, {"ar", "ara"}, {"as", "asm"},
    {"ay", "aym"}, {"az", "aze"}, {"ba", "bak"}, {"be", "bel"}, {"bg", "bul"}, {"bi", "bis"}, {"bn", "ben"},
    {"bo", "bod"}, {"br", "bre"}, {"bs", "bos"}, {"ca", "cat"}, {"co", "cos"}, {"cs", "ces"}, {"cy", "cym"},
    {"da", "dan"}, {"de", "deu"}, {"dv", "div"}, {"dz", "dzo"}, {"ee", "ewe"}, {"el", "ell"}, {"en", "eng"},
    {"eo", "epo"}, {"es", "spa"}, {"et", "est"}, {"eu", "eus"}, {"fa", "fas"}, {"fi", "fin"}, {"fj", "fij"},
    {"fo", "fao"}, {"fr", "fra"}, {"fy", "fry"}, {"ga", "gle"}, {"gd", "gla"}, {"gl", "glg"}, {"gn", "grn"},
    {"gu", "guj"}, {"gv", "glv"}, {"ha", "hau"}, {"he", "heb"}, {"hi", "hin"}, {"hr", "hrv"}, {"ht", "hat"},
    {"hu", "hun"}, {"hy", "hye"}, {"ia", "ina"}, {"id", "ind"}, {"ie", "ile"}, {"ig", "ibo"}, {"ik", "ipk"},
    {"is", "isl"}, {"it", "ita"}, {"iu", "iku"}, {"iw", "heb"}, {"ja", "jpn"}, {"jw", "jav"}, {"ka", "kat"},
    {"kk", "kaz"}, {"kl", "kal"}, {"km", "khm"}, {"kn", "kan"}, {"ko", "kor"}, {"ks", "kas"}, {"ku", "kur"},
    {"ky", "kir"}, {"la", "lat"}, {"lb", "ltz"}, {"lg", "lug"}, {"ln", "lin"}, {"lo", "lao"}, {"lt", "lit"},
    {"lv", "lav"}, {"mg", "mlg"}, {"mi", "mri"}, {"mk", "mkd"}, {"ml", "mal"}, {"mn", "mon"}, {"mr", "mar"},
    {"ms", "msa"}, {"mt", "mlt"}, {"my", "mya"}, {"na", "nau"}, {"ne", "nep"}, {"nl", "nld"}, {"nn", "nno"},
    {"no", "nor"}, {"nr", "nbl"}, {"ny", "nya"}, {"oc", "oci"}, {"om", "orm"}, {"or", "ori"}, {"os", "oss"},
    {"pa", "pan"}, {"pl", "pol"}, {"ps", "pus"}, {"pt", "por"}, {"qu", "que"}, {"rm", "roh"}, {"rn", "run"},
    {"ro", "ron"}, {"ru", "rus"}, {"rw", "kin"}, {"sa", "san"}, {"sd", "snd"}, {"sg", "sag"}, {"si", "sin"},
    {"sk", "slk"}, {"sl", "slv"}, {"sm", "smo"}, {"sn", "sna"}, {"so", "som"}, {"sq", "sqi"}, {"sr", "srp"},
    {"sr-ME", "cnr"}, {"ss", "ssw"}, {"st", "sot"}, {"su", "sun"}, {"sv", "swe"}, {"sw", "swa"}, {"ta", "tam"},
    {"te", "tel"}, {"tg", "tgk"}, {"th", "tha"}, {"ti", "tir"}, {"tk", "tuk"}, {"tl", "tgl"}, {"tn", "tsn"},
    {"to", "ton"}, {"tr", "tur"}, {"ts", "tso"}, {"tt", "tat"}, {"tw", "twi"}, {"ug", "uig"}, {"uk", "ukr"},
    {"ur", "urd"}, {"uz", "uzb"}, {"ve", "ven"}, {"vi", "vie"}, {"vo", "vol"}, {"wo", "wol"}, {"xh", "xho"},
    {"yi", "yid"}, {"yo", "yor"}, {"za", "zha"}, {"zh", "zho"}, {"zh-Hant", "zho"}, {"zu", "zul"},
};

// Three-letter codes of CLD2 that are not real languages.
bool is_pseudo_language(std::string_view code) {
    // These have the shape iso6393_of lets through, so they are refused by name.
    return code == "xxx" || code == "tlh" || code.starts_with("zz");
}

// The table is asked first, by exact match: "iw" gives "heb". A code it lacks passes only as three
// lower-case letters, so "ceb" stays "ceb", while an unlisted two-letter code or one with a script
// suffix gives none.
std::optional<std::string> iso6393_of(std::string_view cld2_code) {
    for (const auto& [from, to] : kToIso6393) {
        if (from == cld2_code) return std::string(to);
    }
    bool three_letters = cld2_code.size() == 3;
    for (char c : cld2_code) three_letters = three_letters && c >= 'a' && c <= 'z';
    if (three_letters && !is_pseudo_language(cld2_code)) return std::string(cld2_code);
    return std::nullopt;
}

bool valid_utf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        size_t start = pos;
        char32_t c = common::next_code_point(text, pos);
        // The decoder answers U+FFFD for bytes it cannot read, but the text may also contain that
        // character itself, whose UTF-8 form is EF BF BD; only a U+FFFD without those bytes shows
        // that the text is malformed.
        if (c == U'\uFFFD' && text.compare(start, 3, "\xEF\xBF\xBD") != 0) return false;
    }
    return true;
}

// The result can outgrow the reserved size, as a stray byte becomes the three bytes of U+FFFD.
std::string sanitized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) common::append_utf8(out, common::next_code_point(text, pos));
    return out;
}

}  // namespace

std::optional<DetectedLanguage> detect_language(std::string_view text) {
    // Declared out here because `text` may become a view into it, and must stay valid until CLD2
    // has read it.
    std::string copy;
    if (!valid_utf8(text)) {
        copy = sanitized(text);
        text = copy;
    }
    // CLD2 takes an int length; a page never comes near it.
    if (text.size() > static_cast<size_t>(INT_MAX)) text = text.substr(0, common::floor_char_boundary(text, INT_MAX));

    CLD2::Language languages[3];
    int percents[3];
    double scores[3];
    int text_bytes = 0;
    bool reliable = false;
    // The `true` says plain text, so CLD2 does not skip markup; no hints, no flags and no list of
    // chunks are passed.
    CLD2::Language top = CLD2::ExtDetectLanguageSummary(text.data(), static_cast<int>(text.size()), true, nullptr, 0,
                                                        languages, percents, scores, nullptr, &text_bytes, &reliable);
    if (top == CLD2::UNKNOWN_LANGUAGE) return std::nullopt;
    auto code = iso6393_of(CLD2::LanguageCode(top));
    if (!code) return std::nullopt;
    // CLD2's summary language is not always the one with the most text (it
    // passes over English that barely leads), so take the share of the
    // language it answered.
    double confidence = 0;
    // When the answer is not reliable the loop does not run and the confidence stays 0, as it does
    // when the answered language is not among the three. Otherwise a share of 87 percent gives
    // 0.87.
    for (int i = 0; i < 3 && reliable; ++i) {
        if (languages[i] == top) {
            confidence = percents[i] / 100.0;
            break;
        }
    }
    return DetectedLanguage{std::move(*code), confidence};
}

}  // namespace ingest
