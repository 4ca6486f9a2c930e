/*
 * Embeds the gzip-compressed pronunciation data in the program, so that it is found at run time
 * without opening a file. For each part the macro places the file's bytes between two labels and
 * declares those labels as C symbols; builtin_asset maps a part's name to the view between them.
 * The views point into read-only program data and stay valid for the whole run.
 */
#include "tts/internal/multilingual/g2p.h"

// The generated asset's parts are assembled straight into read-only data;
// the build passes their folder as QD_PRONUNCIATION_DIR.
#define QD_PRONUNCIATION_PART(name)                                              \
    __asm__(".pushsection .rodata.qd_pronunciation_" #name ",\"a\",@progbits\n" \
            ".balign 16\n"                                                       \
            ".globl qd_pronunciation_" #name "_begin\n"                          \
            "qd_pronunciation_" #name "_begin:\n"                                \
            ".incbin \"" QD_PRONUNCIATION_DIR "/" #name ".json.gz\"\n"           \
            ".globl qd_pronunciation_" #name "_end\n"                            \
            "qd_pronunciation_" #name "_end:\n"                                  \
            ".popsection\n");                                                    \
    extern "C" const char qd_pronunciation_##name##_begin[], qd_pronunciation_##name##_end[];

// A new part needs its .json.gz file in the folder, a line here and a QD_PART_IF line in
// builtin_asset.
QD_PRONUNCIATION_PART(common)
QD_PRONUNCIATION_PART(hi)
QD_PRONUNCIATION_PART(es)
QD_PRONUNCIATION_PART(fr)

namespace tts::multilingual {

// An unknown name gives an empty view, not an error.
std::string_view builtin_asset(std::string_view part) {
#define QD_PART_IF(name)                                                                  \
    if (part == #name)                                                                    \
        return {qd_pronunciation_##name##_begin,                                          \
                static_cast<size_t>(qd_pronunciation_##name##_end - qd_pronunciation_##name##_begin)};
    QD_PART_IF(common)
    QD_PART_IF(hi)
    QD_PART_IF(es)
    QD_PART_IF(fr)
#undef QD_PART_IF
    return {};
}

}  // namespace tts::multilingual
