/*
 * Turns a query into the stem of its cached file names. The query is normalised once, and both the
 * readable slug and the hash come from that text; the slug drops characters, so the hash tells
 * apart queries whose slugs coincide. Changing any step renames the files, and answers already
 * stored would no longer be found.
 */
#include "figures/web_figure_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

#include "common/text_case.h"
#include "common/unicode.h"
#include "figures/search_steps.h"

namespace runtime::figures {
namespace {

// SipHash with one compression and three finalisation rounds, keys 0 and 0.
class SipHash13 {
public:
    // Packs bytes into 64-bit words, lowest byte first, and keeps a partial word in tail_ between
    // calls, so split writes hash like one. The cast stops bytes from 0x80 up being sign-extended
    // over their neighbours.
    void write(std::string_view bytes) {
        for (char c : bytes) {
            tail_ |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * (length_ % 8));
            ++length_;
            if (length_ % 8 == 0) {
                compress(tail_);
                tail_ = 0;
            }
        }
    }

    std::uint64_t finish() {
        // At most seven bytes remain, which leaves the top byte free for the length modulo 256.
        // For "abc" and the 0xFF end byte the word is 0x04000000ff636261.
        compress(tail_ | (std::uint64_t{length_ & 0xff} << 56));
        v2_ ^= 0xff;
        round();
        round();
        round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

private:
    void compress(std::uint64_t m) {
        v3_ ^= m;
        round();
        v0_ ^= m;
    }

    void round() {
        v0_ += v1_;
        v1_ = std::rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = std::rotl(v0_, 32);
        v2_ += v3_;
        v3_ = std::rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = std::rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = std::rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = std::rotl(v2_, 32);
    }

    std::uint64_t v0_ = 0x736f6d6570736575;
    std::uint64_t v1_ = 0x646f72616e646f6d;
    std::uint64_t v2_ = 0x6c7967656e657261;
    std::uint64_t v3_ = 0x7465646279746573;
    std::uint64_t tail_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace

std::string normalise_figure_query(std::string_view query) {
    std::string lower = common::full_lower(common::trim_unicode_whitespace(query));
    std::string normalised;
    // The space goes in before each word but the first: "  Cell   WALL " gives "cell wall".
    for (std::string_view word : common::split_unicode_whitespace(lower)) {
        if (!normalised.empty()) normalised += ' ';
        normalised += word;
    }
    return normalised;
}

std::uint64_t figure_query_hash(std::string_view normalised_query) {
    SipHash13 hash;
    hash.write(normalised_query);
    // 0xFF never occurs in valid UTF-8, so this end mark cannot be mistaken for query text.
    hash.write("\xff");
    return hash.finish();
}

std::string figure_query_slug(std::string_view normalised_query) {
    std::string slug = cache_name_stem(normalised_query);
    std::replace(slug.begin(), slug.end(), ' ', '-');
    return slug;
}

std::string web_figure_base_name(std::string_view query) {
    std::string normalised = normalise_figure_query(query);
    return fmt::format("{}-{:x}", figure_query_slug(normalised), figure_query_hash(normalised));
}

}  // namespace runtime::figures
