/*
 * Answers a picture query from its stored answer if there is one, and otherwise searches,
 * downloads and stores. web_figure bounds the query and creates the folder, then a Search object
 * carries the one call: the media repository is asked first, the image search only when that
 * yields no candidate. Failed and empty searches stay distinct throughout, because a failure must
 * not lead to a stored null.
 */
#include "figures/web_figure.h"

#include <memory>
#include <string>

#include "common/unicode.h"
#include "figures/figure_candidates.h"
#include "figures/figure_files.h"
#include "figures/image_data.h"
#include "figures/web_figure_names.h"

namespace runtime::figures {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNothingFound = "null";

std::optional<Figure> load_figure(Figure figure, const fs::path& folder) {
    std::vector<Figure> loaded = figure_file_data_url({std::move(figure)}, folder);
    if (loaded.empty()) return std::nullopt;
    return std::move(loaded.front());
}

// Null and unreadable text both end as no figure, and run returns that without a new search.
std::optional<Figure> load_stored_answer(std::string_view text, const fs::path& folder) {
    auto stored = read_optional_figure(text);
    if (!stored || !*stored) return std::nullopt;
    return load_figure(std::move(**stored), folder);
}

class Search {
public:
    Search(const fs::path& folder, std::string_view query, const WebFigureServices& services)
        : folder_(folder), query_(query), services_(services), base_name_(web_figure_base_name(query)) {}

    common::Result<std::optional<Figure>> run() {
        if (auto stored = read_figures_file(folder_ / answer_file())) return load_stored_answer(*stored, folder_);
        agent_ = figure_agent(services_);

        auto media = commons(*agent_, services_.media_repository, query_, " diagram");
        // Only an answer without a candidate leads to this broader search; a failed request goes
        // straight on to the image search.
        if (media && !*media) media = commons(*agent_, services_.media_repository, query_, "");
        if (media && *media) return take(**media, /*all_answered=*/true);

        auto images = openverse(*agent_, services_.image_search, query_);
        if (!images) {
            if (!media) return common::fail("figure search is offline", images.error());
            // The repository answered with nothing and the image search failed: the caller gets no
            // figure, and no file is written, so the next call searches again.
            return std::nullopt;
        }
        // A failed repository does not keep a found picture from being stored; the flag matters
        // only if the downloaded bytes are no known picture type.
        if (*images) return take(**images, media.has_value());
        return nothing_found(media.has_value());
    }

private:
    std::string answer_file() const { return base_name_ + ".json"; }

    // Null is stored only when no archive failed: a passing outage must not
    // become a lasting "no picture".
    common::Result<std::optional<Figure>> nothing_found(bool all_answered) {
        if (all_answered) QD_TRY(write_figures_file(folder_, answer_file(), kNothingFound));
        return std::nullopt;
    }

    common::Result<std::optional<Figure>> take(const FigureCandidate& candidate, bool all_answered) {
        QD_TRY_ASSIGN(std::string bytes, figure_download(*agent_, candidate.url));
        std::optional<std::string_view> extension = picture_extension(bytes);
        if (!extension) return nothing_found(all_answered);
        std::string image_file = base_name_ + "." + std::string(*extension);
        // The picture is written before the answer that names it. In the other order, a failure
        // here would leave later calls an answer without its picture.
        QD_TRY(write_figures_file(folder_, image_file, bytes));
        Figure figure{
            .page = 0,
            .index = 0,
            .width = candidate.width,
            .height = candidate.height,
            .src = "",
            .file = image_file,
            .caption = query_,
            .credit = candidate.credit,
            .license = candidate.license,
            .link = candidate.link,
        };
        // Serialised while src is still empty, so the stored answer refers to the picture by file
        // name; load_figure works on the figure afterwards.
        QD_TRY(write_figures_file(folder_, answer_file(), write_json(figure)));
        return load_figure(std::move(figure), folder_);
    }

    const fs::path& folder_;
    std::string query_;
    const WebFigureServices& services_;
    std::string base_name_;
    std::unique_ptr<common::http::Agent> agent_;
};

}  // namespace

std::optional<std::string_view> picture_extension(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG")) return "png";
    if (bytes.starts_with("\xFF\xD8")) return "jpg";
    // RIFF also opens WAV and AVI files, so the type at offset 8 decides. The size is tested first
    // because substr throws when its offset lies past the end.
    if (bytes.size() >= 13 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "webp";
    if (bytes.starts_with("GIF8")) return "gif";
    return std::nullopt;
}

common::Result<std::optional<Figure>> web_figure(const fs::path& folder, std::string_view query,
                                                 const WebFigureServices& services) {
    const std::string_view trimmed = common::trim_unicode_whitespace(query);
    // The limit counts bytes: 80 ASCII letters pass, but 41 two-byte letters make 82 and are
    // refused.
    if (trimmed.empty() || trimmed.size() > kMaxWebFigureQueryBytes) return std::nullopt;
    QD_TRY(create_figures_folder(folder));
    return Search(folder, trimmed, services).run();
}

common::Result<std::optional<Figure>> web_figure(const fs::path& folder, std::string_view query) {
    return web_figure(folder, query, web_figure_services());
}

}  // namespace runtime::figures
