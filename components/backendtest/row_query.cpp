/*
 * Turns the query parameters of a table request into a RowQuery and applies it to rows held as
 * JSON. parse_row_query comes first and refuses filters it cannot read; row_matches then selects
 * rows, order_and_page sorts and cuts the selection, and project reduces a row to the chosen
 * columns. Columns have no declared type, so the comparison helpers look at the values to choose
 * between number, time and text. A column missing from a row is treated as null throughout.
 */
#include "backendtest/row_query.h"

#include <algorithm>
#include <charconv>

#include "backendtest/tokens.h"

namespace backendtest {

namespace {

// Double quotes shield separators and are themselves dropped: a,"b,c" gives a and b,c. The result
// has at least one part, even for empty text, which is why the order parser can read pieces[0].
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == separator && !quoted) {
            parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    parts.push_back(current);
    return parts;
}

// The whole text must be a number: "12" gives 12, while "12a" and empty text give nothing.
std::optional<double> number_of(const std::string& text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// <0, 0, >0 as the row's value sorts before, with or after the text.
int compare_to_text(const nlohmann::json& value, const std::string& text) {
    // Numbers must not be compared as text, where "9" sorts after "10". If the text is not a
    // number, the comparison falls through to the text form below.
    if (value.is_number()) {
        auto number = number_of(text);
        double mine = value.get<double>();
        if (number) return mine < *number ? -1 : (mine > *number ? 1 : 0);
    }
    if (value.is_boolean()) return (value.get<bool>() ? "true" : "false") == text ? 0 : 1;
    std::string mine = value.is_string() ? value.get<std::string>() : value.dump();
    auto mine_time = parse_iso_time(mine);
    auto their_time = parse_iso_time(text);
    // Times are compared by their parsed values, so two spellings of the same instant count as
    // equal. If only one side parses, plain text order decides.
    if (mine_time && their_time) return *mine_time < *their_time ? -1 : (*mine_time > *their_time ? 1 : 0);
    return mine.compare(text);
}

// Used for sorting, where both sides are row values. Two numbers are compared directly; otherwise
// the second value is turned into text and follows the filter rules.
int compare_values(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.is_number() && b.is_number()) {
        double x = a.get<double>(), y = b.get<double>();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return compare_to_text(a, b.is_string() ? b.get<std::string>() : b.dump());
}

}  // namespace

// Any name that is not one of the reserved words is taken as a column filter. On failure the
// result is empty and `error`, which may be null, receives the reason.
std::optional<RowQuery> parse_row_query(const QueryParams& params, std::string* error) {
    RowQuery query;
    for (const auto& [key, value] : params) {
        if (key == "select") {
            if (value != "*")
                for (auto& column : split(value, ',')) {
                    // "alias:column" and embedded resources are not used by the page.
                    if (!column.empty()) query.columns.push_back(column);
                }
        } else if (key == "order") {
            for (auto& part : split(value, ',')) {
                auto pieces = split(part, '.');
                Order order{pieces[0]};
                for (std::size_t i = 1; i < pieces.size(); ++i) {
                    if (pieces[i] == "desc") order.descending = true;
                    if (pieces[i] == "nullsfirst") order.nulls_first = true;
                }
                query.order.push_back(order);
            }
        } else if (key == "limit") {
            // Negative or unreadable text becomes 0. A limit of 0 is still a limit and gives an
            // empty page, unlike an absent one.
            query.limit = static_cast<std::size_t>(std::max(0L, std::strtol(value.c_str(), nullptr, 10)));
        } else if (key == "offset") {
            query.offset = static_cast<std::size_t>(std::max(0L, std::strtol(value.c_str(), nullptr, 10)));
        } else if (key == "on_conflict") {
            query.on_conflict = split(value, ',');
        } else if (key == "columns") {
            // The column list of a bulk insert; every row is taken whole.
        } else {
            auto dot = value.find('.');
            if (dot == std::string::npos) {
                if (error) *error = "failed to parse filter (" + value + ")";
                return std::nullopt;
            }
            // Only the first dot separates, so dots in the argument survive: "eq.1.5" gives the
            // operator "eq" and the argument "1.5".
            Filter filter{key, value.substr(0, dot), value.substr(dot + 1)};
            static const std::vector<std::string> kOps = {"eq", "neq", "gt", "gte", "lt", "lte", "is", "in"};
            if (std::find(kOps.begin(), kOps.end(), filter.op) == kOps.end()) {
                if (error) *error = "unsupported operator " + filter.op;
                return std::nullopt;
            }
            if (filter.op == "in") {
                std::string inner = filter.argument;
                if (inner.size() < 2 || inner.front() != '(' || inner.back() != ')') {
                    if (error) *error = "failed to parse filter (" + value + ")";
                    return std::nullopt;
                }
                filter.list = split(inner.substr(1, inner.size() - 2), ',');
            }
            query.filters.push_back(std::move(filter));
        }
    }
    return query;
}

// All filters must hold, and a query without filters accepts every row.
bool row_matches(const nlohmann::json& row, const RowQuery& query) {
    for (const auto& filter : query.filters) {
        const nlohmann::json value = row.contains(filter.column) ? row[filter.column] : nlohmann::json();
        // Has to come before the null check below, since "is.null" is the one filter meant to
        // accept a null.
        if (filter.op == "is") {
            if (filter.argument == "null" && !value.is_null()) return false;
            if (filter.argument == "true" && value != true) return false;
            if (filter.argument == "false" && value != false) return false;
            continue;
        }
        if (value.is_null()) return false;  // SQL comparisons with null are never true
        if (filter.op == "in") {
            bool found = std::any_of(filter.list.begin(), filter.list.end(),
                                     [&](const std::string& item) { return compare_to_text(value, item) == 0; });
            if (!found) return false;
            continue;
        }
        int order = compare_to_text(value, filter.argument);
        bool keep = (filter.op == "eq" && order == 0) || (filter.op == "neq" && order != 0) ||
                    (filter.op == "gt" && order > 0) || (filter.op == "gte" && order >= 0) ||
                    (filter.op == "lt" && order < 0) || (filter.op == "lte" && order <= 0);
        if (!keep) return false;
    }
    return true;
}

std::vector<nlohmann::json> order_and_page(std::vector<nlohmann::json> rows, const RowQuery& query) {
    if (!query.order.empty()) {
        // A stable sort keeps rows that tie on every order column in their table order, so paging
        // over unchanged rows gives repeatable pages.
        std::stable_sort(rows.begin(), rows.end(), [&](const nlohmann::json& a, const nlohmann::json& b) {
            for (const auto& order : query.order) {
                const auto& x = a.contains(order.column) ? a[order.column] : nlohmann::json();
                const auto& y = b.contains(order.column) ? b[order.column] : nlohmann::json();
                if (x.is_null() != y.is_null()) {
                    // Nulls sort last ascending and first descending unless asked otherwise.
                    bool null_first = order.nulls_first || order.descending;
                    return x.is_null() ? null_first : !null_first;
                }
                // Both are null here and tie on this column, so the next one decides.
                if (x.is_null()) continue;
                int c = compare_values(x, y);
                if (c != 0) return order.descending ? c > 0 : c < 0;
            }
            return false;
        });
    }
    std::vector<nlohmann::json> page;
    // With offset 2 and limit 2, five rows give those at indices 2 and 3. An offset past the end
    // gives an empty page.
    for (std::size_t i = query.offset; i < rows.size(); ++i) {
        if (query.limit && page.size() >= *query.limit) break;
        page.push_back(std::move(rows[i]));
    }
    return page;
}

nlohmann::json project(const nlohmann::json& row, const RowQuery& query) {
    if (query.columns.empty()) return row;
    nlohmann::json out = nlohmann::json::object();
    // A chosen column the row lacks appears as null, so all rows of an answer have the same
    // fields.
    for (const auto& column : query.columns) out[column] = row.contains(column) ? row[column] : nlohmann::json();
    return out;
}

}  // namespace backendtest
