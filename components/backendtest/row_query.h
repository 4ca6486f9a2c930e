// The row queries the stand-in backend understands, as the client library
// writes them into a table URL's query: column filters ("col=eq.v", "neq",
// "gt", "gte", "lt", "lte", "is.null", "in.(a,b)"), "select", "order",
// "limit", "offset" and "on_conflict".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace backendtest {

struct Filter {
    std::string column;
    std::string op;
    std::string argument;
    std::vector<std::string> list;  // for "in"
};

struct Order {
    std::string column;
    bool descending = false;
    bool nulls_first = false;
};

struct RowQuery {
    std::vector<Filter> filters;
    std::vector<std::string> columns;  // empty: every column
    std::vector<Order> order;
    std::optional<std::size_t> limit;
    std::size_t offset = 0;
    std::vector<std::string> on_conflict;
};

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Fails with the reason on a filter it cannot read.
std::optional<RowQuery> parse_row_query(const QueryParams& params, std::string* error);

bool row_matches(const nlohmann::json& row, const RowQuery& query);
// Sorts by `query.order`, then applies offset and limit.
std::vector<nlohmann::json> order_and_page(std::vector<nlohmann::json> rows, const RowQuery& query);
// Only the selected columns.
nlohmann::json project(const nlohmann::json& row, const RowQuery& query);

}  // namespace backendtest
