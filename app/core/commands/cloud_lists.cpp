// The lists the cloud commands build: upload part names and snapshot pages.
#include "commands/frame.h"

#include <limits>

#include <fmt/format.h>

namespace commands {

std::vector<std::string> upload_part_names(std::string_view fingerprint, std::string_view extension, std::uint64_t start,
                                           std::uint64_t end) {
    std::vector<std::string> names;
    // The end is exclusive: start 2 and end 4 give "abc.pdf.part2" and "abc.pdf.part3". A start at
    // or past the end gives an empty list.
    for (auto i = start; i < end; ++i) names.push_back(fmt::format("{}.{}.part{}", fingerprint, extension, i));
    return names;
}

std::vector<SyncPage> collect_snapshot_pages(std::map<std::int64_t, std::string>& pages, std::int64_t first,
                                             std::int64_t last) {
    std::vector<SyncPage> out;
    for (auto ordinal = first; ordinal <= last; ++ordinal) {
        SyncPage page{ordinal, {}};
        // An ordinal absent from the map still gets a page, with empty text, so the result has no
        // gaps. Text that is found leaves the caller's map.
        if (auto it = pages.find(ordinal); it != pages.end()) {
            page.text = std::move(it->second);
            pages.erase(it);
        }
        out.push_back(std::move(page));
        // Incrementing the largest value would overflow, which is undefined.
        if (ordinal == std::numeric_limits<std::int64_t>::max()) break;
    }
    return out;
}

}  // namespace commands
