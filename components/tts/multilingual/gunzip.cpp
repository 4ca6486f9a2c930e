/*
 * Unpacks gzip or zlib data held in memory into a string, one 32 KiB buffer at a time, and fails
 * on damaged or cut-off input instead of returning part of it.
 */
#include "tts/internal/multilingual/gunzip.h"

#include <zlib.h>

#include <array>

namespace tts::multilingual {

common::Result<std::string> gunzip(std::string_view data) {
    z_stream stream{};
    // 15 asks for the largest window, and adding 32 makes zlib recognise a gzip or zlib header by
    // itself.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) return common::fail("Could not start unpacking the pronunciation asset");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    std::array<char, 32 * 1024> buffer;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            std::string why = stream.msg != nullptr ? stream.msg : "truncated data";
            inflateEnd(&stream);
            return common::fail("Could not unpack the pronunciation asset", common::Error(why));
        }
        out.append(buffer.data(), buffer.size() - stream.avail_out);
        // Room left in the buffer with no input left means the stream ended early; a full buffer
        // may still have output waiting, so the loop goes on.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            inflateEnd(&stream);
            return common::fail("Could not unpack the pronunciation asset", common::Error("truncated data"));
        }
    }
    inflateEnd(&stream);
    return out;
}

}  // namespace tts::multilingual
