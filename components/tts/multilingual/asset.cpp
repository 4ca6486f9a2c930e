#include "tts/internal/multilingual/g2p.h"

// The generated asset is assembled straight into read-only data; the build
// passes its path as QD_PRONUNCIATION_ASSET.
__asm__(".pushsection .rodata.qd_pronunciation,\"a\",@progbits\n"
        ".balign 16\n"
        ".globl qd_pronunciation_asset_begin\n"
        "qd_pronunciation_asset_begin:\n"
        ".incbin \"" QD_PRONUNCIATION_ASSET "\"\n"
        ".globl qd_pronunciation_asset_end\n"
        "qd_pronunciation_asset_end:\n"
        ".popsection\n");

extern "C" const char qd_pronunciation_asset_begin[], qd_pronunciation_asset_end[];

namespace tts::multilingual {

std::string_view builtin_asset() {
    return {qd_pronunciation_asset_begin,
            static_cast<size_t>(qd_pronunciation_asset_end - qd_pronunciation_asset_begin)};
}

}  // namespace tts::multilingual
