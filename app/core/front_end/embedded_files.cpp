/*
 * Finds a key by binary search in the sorted table and unpacks its brotli stream into a new
 * string.
 */
#include "front_end/embedded_files.h"

#include <brotli/decode.h>

#include <algorithm>

namespace front_end {

std::optional<std::string> EmbeddedFiles::get(std::string_view key) const {
    auto entries = table_.entries;
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& entry, std::string_view k) { return entry.key < k; });
    // For an absent key the search stops at the next larger one, so equality must be checked.
    if (it == entries.end() || it->key != key) return std::nullopt;
    std::string bytes(it->size, '\0');
    size_t decoded = bytes.size();
    auto result = BrotliDecoderDecompress(it->compressed, table_.data + it->offset, &decoded,
                                          reinterpret_cast<std::uint8_t*>(bytes.data()));
    // `decoded` goes in as capacity and comes out as bytes written; a short result is refused.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != bytes.size()) return std::nullopt;
    return bytes;
}

}  // namespace front_end
