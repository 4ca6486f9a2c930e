/*
 * Embeds the two lexicon texts in the program and hands them out as views, with no file to open at
 * run time and no copy made.
 */
#include "tts/internal/phonemize/lexicons.h"

// The built texts are assembled straight into read-only data; the build
// passes their paths as QD_LEXICON_US and QD_LEXICON_GB.
__asm__(".pushsection .rodata.qd_lexicons,\"a\",@progbits\n"
        ".balign 16\n"
        ".globl qd_lexicon_us_begin\n"
        "qd_lexicon_us_begin:\n"
        ".incbin \"" QD_LEXICON_US "\"\n"
        ".globl qd_lexicon_us_end\n"
        "qd_lexicon_us_end:\n"
        ".byte 0\n"
        ".balign 16\n"
        ".globl qd_lexicon_gb_begin\n"
        "qd_lexicon_gb_begin:\n"
        ".incbin \"" QD_LEXICON_GB "\"\n"
        ".globl qd_lexicon_gb_end\n"
        "qd_lexicon_gb_end:\n"
        ".byte 0\n"
        ".popsection\n");

// Declared as arrays so that each name stands for the label's address; a pointer would take the
// text's first bytes as an address.
extern "C" const char qd_lexicon_us_begin[], qd_lexicon_us_end[];
extern "C" const char qd_lexicon_gb_begin[], qd_lexicon_gb_end[];

namespace tts::phonemize {

// The end label comes before the zero byte, so the view's length leaves it out.
std::string_view american_lexicon() {
    return {qd_lexicon_us_begin, static_cast<size_t>(qd_lexicon_us_end - qd_lexicon_us_begin)};
}

std::string_view british_lexicon() {
    return {qd_lexicon_gb_begin, static_cast<size_t>(qd_lexicon_gb_end - qd_lexicon_gb_begin)};
}

}  // namespace tts::phonemize
