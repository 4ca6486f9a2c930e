// Page texts the language detector answers for, and one too short for it.
#pragma once

#include <string>

namespace store_test {

inline const std::string kEnglish =
    "The river flows slowly past the old mill, and the children play on its grassy banks every summer afternoon.";
inline const std::string kHindi =
    "नदी पुराने गाँव के पास से धीरे धीरे बहती है और बच्चे हर शाम उसके किनारे पर खेलते हैं। शाम को किसान पतली सड़क "
    "से घर लौटते हैं।";
inline const std::string kSpanish =
    "El río fluye despacio junto al viejo molino y los niños juegan en sus orillas cada tarde de verano.";
inline const std::string kFrench =
    "La rivière coule lentement près du vieux moulin et les enfants jouent sur ses rives chaque après-midi d'été.";
inline const std::string kShort = "Figure 3.";

}  // namespace store_test
