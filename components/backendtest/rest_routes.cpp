// The stand-in's tables and procedures under "/rest/v1": rows read, inserted,
// upserted, updated and deleted as the client library's query builder asks,
// each request limited to the rows of its token's user.
#include <algorithm>
#include <map>

#include "backendtest/row_query.h"
#include "backendtest/state.h"
#include "backendtest/tokens.h"

namespace backendtest {

namespace {

// The unique key of each table ("user_id" first); a table absent here does not exist.
const std::map<std::string, std::vector<std::string>>& table_keys() {
    // Built once, on the first call. A POST without on_conflict uses these columns to find
    // duplicates, so study_scripts holds one row per mode of a page. The procedures below spell
    // out the same key columns themselves, so a changed key has to be changed there too.
    static const std::map<std::string, std::vector<std::string>> kKeys = {
        {"study_books", {"user_id", "source_sha256"}},
        {"study_pages", {"user_id", "book_id", "ordinal"}},
        {"study_narrated_pages", {"user_id", "book_id", "page_ordinal"}},
        {"study_history", {"user_id", "book_id", "id"}},
        {"study_positions", {"user_id", "book_id"}},
        {"study_scripts", {"user_id", "book_id", "page_ordinal", "mode"}},
        {"study_preferences", {"user_id", "key"}},
        {"study_last_active", {"user_id"}},
        {"devices", {"user_id", "device_id"}},
        {"device_history", {"id"}},
    };
    return kKeys;
}

// All four fields are present in each error, with details and hint as null. The HTTP status and
// the code are passed separately because one does not follow from the other: 42501 goes out with
// 401 for a caller who is not signed in and with 403 for a row of another user.
void send_pg_error(httplib::Response& res, int status, const std::string& code, const std::string& message) {
    send_json(res, status, json{{"code", code}, {"details", nullptr}, {"hint", nullptr}, {"message", message}});
}

// A key column missing from either row means no match, while two explicit nulls count as equal. An
// empty key would match any pair of rows, so callers must pass at least one column.
bool same_key(const json& a, const json& b, const std::vector<std::string>& key) {
    return std::all_of(key.begin(), key.end(), [&](const std::string& column) {
        return a.contains(column) && b.contains(column) && a[column] == b[column];
    });
}

// Decides whether a save may overwrite the stored row. A column that is absent, not a string or
// not parseable counts as having no time.
bool newer_or_equal(const json& incoming, const json& stored, const char* column) {
    auto a = incoming.contains(column) && incoming[column].is_string()
                 ? parse_iso_time(incoming[column].get<std::string>())
                 : std::nullopt;
    auto b = stored.contains(column) && stored[column].is_string() ? parse_iso_time(stored[column].get<std::string>())
                                                                   : std::nullopt;
    // A stored row without a time gives way to anything. Otherwise the incoming time must exist
    // and be no older: against a stored 10:00, an incoming 10:00 or 10:05 wins, while 09:59 or no
    // time loses. Letting equal times win means a repeated save is applied again.
    return !b || (a && *a >= *b);
}

// Fills only columns that are absent; one sent as null counts as present and stays null. It has to
// run before store_row, which keeps the row as it is given.
void fill_defaults(const std::string& table, json& row) {
    const std::string now = iso_time(now_ms());
    if ((table == "study_books" || table == "device_history") && !row.contains("id")) row["id"] = random_uuid();
    if (table == "study_books") {
        if (!row.contains("created_at")) row["created_at"] = now;
        if (!row.contains("updated_at")) row["updated_at"] = now;
    }
    if (table == "device_history" && !row.contains("occurred_at")) row["occurred_at"] = now;
}

// Inserts or merges `row` into the user's rows; false on a conflict that is not an upsert.
bool store_row(std::vector<json>& rows, json row, const std::vector<std::string>& key, bool merge, bool ignore,
               json& stored) {
    // The first row with the same key decides the outcome, and `stored` receives the row as the
    // table now holds it. With `ignore` that is the untouched old row, and `ignore` is tested
    // first, so it wins over `merge`. With neither, a duplicate is refused and the table is left
    // alone.
    for (auto& existing : rows) {
        if (!same_key(existing, row, key)) continue;
        if (ignore) {
            stored = existing;
            return true;
        }
        if (!merge) return false;
        // Columns missing from the incoming row keep their stored values. A column holding an
        // object is replaced whole, not merged inside.
        existing.update(row);
        stored = existing;
        return true;
    }
    rows.push_back(row);
    stored = row;
    return true;
}

// Projection comes last, so filters and ordering can use columns the client did not select.
// `status` is sent only on success.
void send_rows(const httplib::Request& req, httplib::Response& res, std::vector<json> rows, const RowQuery& query,
               int status) {
    json out = json::array();
    for (const auto& row : rows) out.push_back(project(row, query));
    // The client asks for a bare object through this media type. Exactly one row must be left:
    // zero or two rows both give 406, so the client can tell them from a found row.
    if (req.get_header_value("Accept").find("application/vnd.pgrst.object+json") != std::string::npos) {
        if (out.size() != 1) {
            send_pg_error(res, 406, "PGRST116", "JSON object requested, multiple (or no) rows returned");
            return;
        }
        send_json(res, status, out[0]);
        return;
    }
    res.set_header("Content-Range", out.empty() ? "*/0" : "0-" + std::to_string(out.size() - 1) + "/" +
                                                             std::to_string(out.size()));
    send_json(res, status, out);
}

QueryParams params_of(const httplib::Request& req) {
    QueryParams params;
    for (const auto& [key, value] : req.params) params.emplace_back(key, value);
    return params;
}

// --- procedures ----------------------------------------------------------------

json text_or_null(const json& args, const char* name) {
    // Despite the name, the value keeps its JSON type, so a page ordinal sent as a number is
    // stored as a number. Absent and null arguments both become null.
    return args.contains(name) && !args[name].is_null() ? args[name] : json();
}

// Keeps one row per key with the latest save. An older save is dropped without a sign to the
// caller, and the procedures still answer 204. If the stored row is from 10:05, a late save from
// 10:01 changes nothing.
void upsert_if_newer(std::vector<json>& rows, json row, const std::vector<std::string>& key) {
    for (auto& existing : rows) {
        if (!same_key(existing, row, key)) continue;
        if (newer_or_equal(row, existing, "updated_at")) existing.update(row);
        return;
    }
    rows.push_back(std::move(row));
}

// Expects a signed-in caller and an object in `args`; handle_rest checks both first. Each branch
// fills in the answer itself and returns true, including the one for an unknown name.
bool call_procedure(BackendServer::State& state, const std::string& name, const Caller& caller, const json& args,
                    httplib::Response& res) {
    const std::string& user = caller.user_id;
    auto& tables = state.tables;
    if (name == "signed_in_devices") {
        std::vector<json> rows;
        for (const auto& row : tables["devices"])
            if (row.value("user_id", "") == user && row["revoked_at"].is_null())
                rows.push_back(json{{"device_id", row["device_id"]}, {"name", row["name"]}, {"os", row["os"]},
                                    {"app_version", row["app_version"]}, {"last_active_at", row["last_active_at"]}});
        // Orders the devices with the latest activity first. The times are compared as text, and
        // devices with equal times keep their table order.
        std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
            return a.value("last_active_at", "") > b.value("last_active_at", "");
        });
        send_json(res, 200, rows);
        return true;
    }
    if (name == "touch_device") {
        // The activity time comes from the server's clock, not from the arguments. The null
        // revoked_at matters too: merging this row into a revoked one is what makes the device
        // active again.
        json row{{"user_id", user},
                 {"device_id", text_or_null(args, "p_device_id")},
                 {"name", text_or_null(args, "p_name")},
                 {"os", text_or_null(args, "p_os")},
                 {"app_version", text_or_null(args, "p_app_version")},
                 {"last_active_at", iso_time(now_ms())},
                 {"session_id", text_or_null(args, "p_session_id")},
                 {"revoked_at", nullptr}};
        // The device id is part of the key. Without this check, two calls lacking an id would both
        // carry null, and same_key would treat them as one device.
        if (!row["device_id"].is_string()) {
            send_pg_error(res, 400, "22023", "p_device_id is required");
            return true;
        }
        auto& devices = tables["devices"];
        auto found = std::find_if(devices.begin(), devices.end(),
                                  [&](const json& r) { return same_key(r, row, {"user_id", "device_id"}); });
        // Three cases follow. An unknown device is added and logged as "Signed in". A device
        // revoked under session A and touched again by session A is left as it is. Anything else
        // updates the row, so session B brings the device back.
        if (found == devices.end()) {
            devices.push_back(row);
            state.add_history(user, row.value("name", ""), row.value("os", ""), "Signed in");
        } else if (!(*found)["revoked_at"].is_null() && (*found)["session_id"] == row["session_id"]) {
            // A revoked session stays revoked; only a new sign-in reactivates the row.
        } else {
            // Must be read before the update, which sets revoked_at to null. History gets an entry
            // only for a return from revocation, so routine touches do not fill it.
            bool reactivated = !(*found)["revoked_at"].is_null();
            found->update(row);
            if (reactivated) state.add_history(user, row.value("name", ""), row.value("os", ""), "Signed in");
        }
        res.status = 204;
        return true;
    }
    if (name == "forget_device") {
        auto& devices = tables["devices"];
        std::string device_id = args.value("p_device_id", "");
        for (auto it = devices.begin(); it != devices.end(); ++it) {
            if (it->value("user_id", "") != user || it->value("device_id", "") != device_id) continue;
            // The history entry takes its name and system from the row, so it must be written
            // before the erase.
            state.add_history(user, it->value("name", ""), it->value("os", ""), "Signed out");
            // The row is removed, not marked revoked, so a later touch_device adds the device as
            // new. Erasing invalidates the iterator, and the loop has to stop here.
            devices.erase(it);
            break;
        }
        res.status = 204;
        return true;
    }
    if (name == "study_save_preferences") {
        if (!args.contains("p_preferences") || !args["p_preferences"].is_array()) {
            send_pg_error(res, 400, "22023", "p_preferences must be a list");
            return true;
        }
        // Each item competes by its own updated_at, so one call may store some preferences and
        // drop others. The device id and name come from the call and are the same for all items.
        for (const auto& item : args["p_preferences"])
            upsert_if_newer(tables["study_preferences"],
                            json{{"user_id", user}, {"key", item.value("key", "")}, {"value", text_or_null(item, "value")},
                                 {"updated_at", text_or_null(item, "updated_at")},
                                 {"device_id", text_or_null(args, "p_device_id")},
                                 {"device_name", text_or_null(args, "p_device_name")}},
                            {"user_id", "key"});
        res.status = 204;
        return true;
    }
    if (name == "study_save_scripts") {
        if (!args.contains("p_scripts") || !args["p_scripts"].is_array()) {
            send_pg_error(res, 400, "22023", "p_scripts must be a list");
            return true;
        }
        for (json item : args["p_scripts"]) {
            // Overwrites any user_id sent inside the item, which keeps a caller from writing under
            // another user. The item's other fields are stored as sent.
            item["user_id"] = user;
            upsert_if_newer(tables["study_scripts"], item, {"user_id", "book_id", "page_ordinal", "mode"});
        }
        res.status = 204;
        return true;
    }
    if (name == "study_save_position") {
        // One position per user and book, whichever device saved it. The device columns record
        // where the winning save came from.
        upsert_if_newer(tables["study_positions"],
                        json{{"user_id", user}, {"book_id", text_or_null(args, "p_book_id")},
                             {"page_ordinal", text_or_null(args, "p_page_ordinal")},
                             {"sentence_index", text_or_null(args, "p_sentence_index")},
                             {"updated_at", text_or_null(args, "p_updated_at")},
                             {"device_id", text_or_null(args, "p_device_id")},
                             {"device_name", text_or_null(args, "p_device_name")}},
                        {"user_id", "book_id"});
        res.status = 204;
        return true;
    }
    if (name == "study_save_last_active") {
        // The key is the user alone, so a newer save for another book replaces the previous one.
        upsert_if_newer(tables["study_last_active"],
                        json{{"user_id", user}, {"source_sha256", text_or_null(args, "p_source_sha256")},
                             {"page_ordinal", text_or_null(args, "p_page_ordinal")},
                             {"sentence_index", text_or_null(args, "p_sentence_index")},
                             {"device_id", text_or_null(args, "p_device_id")},
                             {"device_name", text_or_null(args, "p_device_name")},
                             {"updated_at", text_or_null(args, "p_updated_at")}},
                        {"user_id"});
        res.status = 204;
        return true;
    }
    send_pg_error(res, 404, "PGRST202", "Could not find the function public." + name + " in the schema cache");
    return true;
}

}  // namespace

// False means only that the path is outside "/rest/v1/", and `res` is then untouched. In all other
// cases the request has been answered, if only with an error.
bool handle_rest(BackendServer::State& state, const httplib::Request& req, httplib::Response& res) {
    constexpr std::string_view kPrefix = "/rest/v1/";
    if (!req.path.starts_with(kPrefix)) return false;
    const std::string name = req.path.substr(kPrefix.size());
    const Caller caller = state.caller_of(req);

    if (name.starts_with("rpc/")) {
        if (caller.user_id.empty()) {
            send_pg_error(res, 401, "42501", "permission denied: sign in first");
            return true;
        }
        json args = body_json(req);
        if (!args.is_object()) {
            send_pg_error(res, 400, "PGRST102", "Empty or invalid json");
            return true;
        }
        // Dropping the four characters of "rpc/" leaves the bare name: "rpc/touch_device" becomes
        // "touch_device".
        return call_procedure(state, name.substr(4), caller, args, res);
    }

    // Must come before the lookup in state.tables, so that only names listed in table_keys() reach
    // it.
    auto key = table_keys().find(name);
    if (key == table_keys().end()) {
        send_pg_error(res, 404, "PGRST205", "Could not find the table 'public." + name + "' in the schema cache");
        return true;
    }
    std::string error;
    auto query = parse_row_query(params_of(req), &error);
    if (!query) {
        send_pg_error(res, 400, "PGRST100", error);
        return true;
    }
    auto& rows = state.tables[name];
    // With an empty caller id this would match a row that has no user_id. Every branch below
    // therefore rules out an empty id before using it.
    auto mine = [&](const json& row) { return row.value("user_id", "") == caller.user_id; };
    const std::string prefer = req.get_header_value("Prefer");
    const bool represent = prefer.find("return=representation") != std::string::npos;

    // A caller without a user gets an empty result with 200, not an error, just as row-level
    // security hides rows from a read. Writes further down answer 401 instead.
    if (req.method == "GET" || req.method == "HEAD") {
        std::vector<json> found;
        if (!caller.user_id.empty())
            for (const auto& row : rows)
                if (mine(row) && row_matches(row, *query)) found.push_back(row);
        send_rows(req, res, order_and_page(std::move(found), *query), *query, 200);
        return true;
    }
    if (caller.user_id.empty()) {
        send_pg_error(res, 401, "42501", "new row violates row-level security policy for table \"" + name + "\"");
        return true;
    }
    json body = body_json(req);

    if (req.method == "POST") {
        // A single object becomes a list of one, so both forms share the loop below.
        json incoming = body.is_array() ? body : json::array({body});
        std::vector<std::string> unique = query->on_conflict.empty() ? key->second : query->on_conflict;
        // With on_conflict=id the key becomes user_id and id. An equal id in another user's row is
        // then no conflict, and that row cannot be merged into or returned.
        if (std::find(unique.begin(), unique.end(), "user_id") == unique.end()) unique.insert(unique.begin(), "user_id");
        const bool merge = prefer.find("resolution=merge-duplicates") != std::string::npos;
        const bool ignore = prefer.find("resolution=ignore-duplicates") != std::string::npos;
        std::vector<json> written;
        for (json row : incoming) {
            if (!row.is_object()) {
                send_pg_error(res, 400, "PGRST102", "All object keys must match");
                return true;
            }
            // A foreign or null user_id is refused, not corrected; leaving the column out is fine,
            // since the next step fills it in.
            if (row.contains("user_id") && row["user_id"] != caller.user_id) {
                send_pg_error(res, 403, "42501",
                              "new row violates row-level security policy for table \"" + name + "\"");
                return true;
            }
            row["user_id"] = caller.user_id;
            fill_defaults(name, row);
            json stored;
            if (!store_row(rows, row, unique, merge, ignore, stored)) {
                send_pg_error(res, 409, "23505", "duplicate key value violates unique constraint \"" + name + "_key\"");
                return true;
            }
            // Keeps the merged row, not the one sent, so the client also sees columns it left out.
            written.push_back(stored);
        }
        if (represent) send_rows(req, res, written, *query, 201);
        else res.status = 201;
        return true;
    }
    if (req.method == "PATCH") {
        if (!body.is_object()) {
            send_pg_error(res, 400, "PGRST102", "Empty or invalid json");
            return true;
        }
        // Without this, a patch could hand a row over to another user.
        body.erase("user_id");
        std::vector<json> changed;
        for (auto& row : rows)
            if (mine(row) && row_matches(row, *query)) {
                // The filter has already been judged on the old values. A patch that sets
                // revoked_at on rows where it is null therefore still returns those rows, with the
                // new value.
                row.update(body);
                changed.push_back(row);
            }
        if (represent) send_rows(req, res, changed, *query, 200);
        else res.status = 204;
        return true;
    }
    if (req.method == "DELETE") {
        std::vector<json> removed;
        // Without filters row_matches accepts every row, so such a request deletes all of the
        // caller's rows in this table. The predicate runs once per row, so each removed row is
        // copied once before it is gone.
        std::erase_if(rows, [&](const json& row) {
            if (!mine(row) || !row_matches(row, *query)) return false;
            removed.push_back(row);
            return true;
        });
        if (represent) send_rows(req, res, removed, *query, 200);
        else res.status = 204;
        return true;
    }
    send_pg_error(res, 405, "PGRST117", "Unsupported HTTP method");
    return true;
}

}  // namespace backendtest
