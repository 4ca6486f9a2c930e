/*
 * Feeds bytes to OpenSSL's SHA-256 through one context object and turns the finished digest into
 * hex text. The in-memory and the file version share that object, so both give the same text for
 * the same bytes; the file version works block by block and can fail.
 */
#include "common/sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <fmt/format.h>

namespace common {
namespace {

struct DigestContext {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    DigestContext() { EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr); }
    void update(const void* data, size_t n) { EVP_DigestUpdate(ctx.get(), data, n); }
    std::string finish_hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx.get(), digest, &len);
        static constexpr char kHex[] = "0123456789abcdef";
        std::string out;
        out.reserve(len * 2);
        for (unsigned int i = 0; i < len; ++i) {
            out.push_back(kHex[digest[i] >> 4]);
            out.push_back(kHex[digest[i] & 0x0f]);
        }
        return out;
    }
};

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    DigestContext digest;
    digest.update(bytes.data(), bytes.size());
    return digest.finish_hex();
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(fmt::format("opening {}", path.string()), Error(std::strerror(errno)));
    DigestContext digest;
    std::vector<char> block(1 << 16);
    while (in) {
        // The last read comes up short and sets the fail bit, which ends the loop, yet gcount
        // still gives its bytes, so they are hashed too.
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        if (in.gcount() > 0) digest.update(block.data(), static_cast<size_t>(in.gcount()));
    }
    // Reaching the end sets eof and fail but not bad, so a normal finish passes here.
    if (in.bad()) return fail(fmt::format("reading {}", path.string()));
    return digest.finish_hex();
}

}  // namespace common
