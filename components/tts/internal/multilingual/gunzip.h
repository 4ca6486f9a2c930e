// Unpacking the gzip-compressed pronunciation asset.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tts::multilingual {

// The whole gzip (or zlib) stream unpacked; a damaged or truncated stream fails.
common::Result<std::string> gunzip(std::string_view data);

}  // namespace tts::multilingual
