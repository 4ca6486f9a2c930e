// The stand-in's storage under "/storage/v1": the bucket "study-sources",
// whose objects live under a folder named after their user, with folder
// lists, direct uploads and downloads, removal, and signed upload and
// download URLs that work without the key.
#include <algorithm>
#include <set>

#include "backendtest/state.h"
#include "common/text_case.h"
#include "backendtest/tokens.h"

namespace backendtest {

namespace {

constexpr const char* kBucket = "study-sources";
constexpr std::string_view kPrefix = "/storage/v1/object/";

// The status goes out twice, as the HTTP status and as a string in the body, so 404 also appears
// as "404".
void storage_error(httplib::Response& res, int status, const std::string& error, const std::string& message) {
    send_json(res, status, json{{"statusCode", std::to_string(status)}, {"error", error}, {"message", message}});
}

// "bucket/path" split at the first "/".
bool split_key(const std::string& key, std::string& bucket, std::string& path) {
    auto slash = key.find('/');
    if (slash == std::string::npos) return false;
    bucket = key.substr(0, slash);
    path = key.substr(slash + 1);
    // "study-sources/" fails here because nothing follows the slash. "/a.pdf" passes with an empty
    // bucket, which the callers then turn away as unknown.
    return !path.empty();
}

// The "/" after the id is part of the test: without it user "u1" would also own "u10/a.pdf". The
// check for an empty id comes first because an anonymous caller would otherwise own each path that
// begins with "/".
bool owns(const Caller& caller, const std::string& path) {
    return !caller.user_id.empty() && path.starts_with(caller.user_id + "/");
}

// Takes the first multipart part that has a filename or an empty field name, and falls back to the
// raw body when no part qualifies or the request is not multipart.
std::string uploaded_bytes(const httplib::Request& req) {
    if (req.is_multipart_form_data())
        for (const auto& [name, part] : req.files)
            if (!part.filename.empty() || name.empty()) return part.content;
    return req.body;
}

// Reads are not tracked, so "last_accessed_at" repeats the update time. `name` is the caller's
// choice: a listing passes the last path segment, a removal the whole path within the bucket.
json object_entry(const std::string& name, const StoredObject& object) {
    return json{{"name", name},
                {"id", object.id},
                {"updated_at", object.updated_at},
                {"created_at", object.created_at},
                {"last_accessed_at", object.updated_at},
                {"metadata",
                 {{"size", object.bytes.size()}, {"mimetype", object.content_type}, {"cacheControl", "max-age=3600"}}}};
}

void put_object(BackendServer::State& state, const std::string& key, const httplib::Request& req) {
    const std::string now = iso_time(now_ms());
    // The lookup creates a blank object for a new key, and the empty id tells it apart. An
    // overwrite therefore keeps its id and created_at, and changes just the content, type and
    // updated_at.
    auto& object = state.objects[key];
    if (object.id.empty()) {
        object.id = random_uuid();
        object.created_at = now;
    }
    object.bytes = uploaded_bytes(req);
    object.content_type = req.get_header_value("Content-Type");
    object.updated_at = now;
}

void send_object(httplib::Response& res, const StoredObject& object) {
    res.status = 200;
    res.set_content(object.bytes, object.content_type.empty() ? "application/octet-stream" : object.content_type);
}

}  // namespace

// Returns false just for paths outside the prefix; from there on each path sends an answer and
// returns true. The branches run from special to general: signed URLs, listing and bulk removal
// must be tried before direct access, which would read "sign" or "list" as a bucket name.
bool handle_storage(BackendServer::State& state, const httplib::Request& req, httplib::Response& res) {
    if (!req.path.starts_with(kPrefix)) return false;
    std::string rest = req.path.substr(kPrefix.size());
    const Caller caller = state.caller_of(req);
    std::string bucket, path;
    auto unknown_bucket = [&] {
        storage_error(res, 404, "Bucket not found", "Bucket not found");
        return true;
    };

    // Signed URLs: made by a signed-in user, used by anyone holding the token.
    for (std::string kind : {"upload/sign/", "sign/"}) {
        // The two kinds cannot both match, since "upload/sign/..." does not begin with "sign/".
        if (!rest.starts_with(kind)) continue;
        std::string key = rest.substr(kind.size());
        // storage_error returns nothing, so the comma supplies the `true` that marks the request
        // as answered.
        if (!split_key(key, bucket, path)) return storage_error(res, 400, "invalid", "Invalid path"), true;
        if (bucket != kBucket) return unknown_bucket();
        const bool upload = kind == "upload/sign/";
        if (req.method == "POST") {
            if (!owns(caller, path))
                return storage_error(res, 403, "Unauthorized", "new row violates row-level security policy"), true;
            json body = body_json(req);
            // A download URL needs its object to exist when it is signed; an upload URL may name
            // one that is still to come.
            if (!upload && !state.objects.contains(key))
                return storage_error(res, 404, "not_found", "Object not found"), true;
            std::string token = random_token();
            // Seconds until expiry: two hours for an upload, otherwise the caller's "expiresIn" or
            // 60. A value of 300 puts expires_ms 300000 ms ahead.
            std::int64_t seconds = upload ? 7200 : body.value("expiresIn", 60);
            // Whether an upload may overwrite is settled here, when the URL is signed; the later
            // PUT reads it from the token and not from its own headers.
            state.signed_tokens[token] =
                SignedToken{key, upload, req.get_header_value("x-upsert") == "true", now_ms() + seconds * 1000};
            // The URL is relative to "/storage/v1", so the client has to put that in front.
            std::string url = "/object/" + kind + key + "?token=" + token;
            if (upload) send_json(res, 200, json{{"url", url}, {"token", token}});
            else send_json(res, 200, json{{"signedURL", url}});
            return true;
        }
        auto found = state.signed_tokens.find(req.get_param_value("token"));
        // A token opens just the key and direction it was signed for, so a download token cannot
        // upload. Using it does not remove it: the same URL works again until it expires.
        if (found == state.signed_tokens.end() || found->second.object_key != key || found->second.upload != upload ||
            found->second.expires_ms < now_ms())
            return storage_error(res, 400, "InvalidJWT", "invalid signature"), true;
        if (upload && req.method == "PUT") {
            if (!found->second.upsert && state.objects.contains(key))
                return storage_error(res, 409, "Duplicate", "The resource already exists"), true;
            put_object(state, key, req);
            send_json(res, 200, json{{"Key", key}});
            return true;
        }
        if (!upload && req.method == "GET") {
            auto object = state.objects.find(key);
            // The object may have been removed after the URL was signed, so a valid token can
            // still end in 404.
            if (object == state.objects.end()) return storage_error(res, 404, "not_found", "Object not found"), true;
            send_object(res, object->second);
            return true;
        }
        return storage_error(res, 405, "invalid", "Method not allowed"), true;
    }

    if (rest.starts_with("list/") && req.method == "POST") {
        if (rest.substr(5) != kBucket) return unknown_bucket();
        json body = body_json(req);
        std::string folder = body.value("prefix", "");
        while (folder.ends_with('/')) folder.pop_back();
        // A folder outside the caller's own gives an empty list with status 200, not an error.
        if (!caller.user_id.empty() && (folder == caller.user_id || folder.starts_with(caller.user_id + "/"))) {
            const std::string search = common::ascii_lower(body.value("search", ""));
            // The closing "/" keeps folder "u1/a" from also listing "u1/ab.pdf".
            const std::string start = std::string(kBucket) + "/" + folder + "/";
            std::vector<json> entries;
            std::set<std::string> folders;
            for (const auto& [key, object] : state.objects) {
                if (!key.starts_with(start)) continue;
                std::string name = key.substr(start.size());
                auto slash = name.find('/');
                // Deeper keys collapse to their first segment: in folder "u1", "notes/a.pdf"
                // becomes "notes". `slash` keeps its value after the cut, and below it still tells
                // a folder from a file.
                if (slash != std::string::npos) name = name.substr(0, slash);
                if (!search.empty() && !common::ascii_lower(name).starts_with(search)) continue;
                if (slash != std::string::npos) {
                    // A folder is listed once however many objects it holds, with null fields in
                    // place of an object's details.
                    if (folders.insert(name).second)
                        entries.push_back(json{{"name", name}, {"id", nullptr}, {"updated_at", nullptr},
                                               {"created_at", nullptr}, {"last_accessed_at", nullptr},
                                               {"metadata", nullptr}});
                } else {
                    entries.push_back(object_entry(name, object));
                }
            }
            // The map is ordered by whole key, which differs from order by name: "a.pdf" comes
            // before "a/x" there, yet folder "a" must be listed before "a.pdf".
            std::stable_sort(entries.begin(), entries.end(),
                             [](const json& a, const json& b) { return a["name"] < b["name"]; });
            std::size_t offset = body.value("offset", 0), limit = body.value("limit", 100);
            json page = json::array();
            // Offset 2 and limit 2 over five entries give the third and fourth; an offset past the
            // end gives an empty page.
            for (std::size_t i = offset; i < entries.size() && page.size() < limit; ++i) page.push_back(entries[i]);
            send_json(res, 200, page);
        } else {
            send_json(res, 200, json::array());
        }
        return true;
    }

    // This has to come before split_key, which would refuse a bare bucket name for lack of a "/".
    if (req.method == "DELETE" && rest == kBucket) {
        json body = body_json(req);
        json removed = json::array();
        if (body.contains("prefixes") && body["prefixes"].is_array())
            for (const auto& item : body["prefixes"]) {
                // Each item is an exact object path, despite the field's name. Items that are not
                // strings, not the caller's or not stored are passed over, and the answer lists
                // what was really removed.
                if (!item.is_string() || !owns(caller, item.get<std::string>())) continue;
                std::string key = std::string(kBucket) + "/" + item.get<std::string>();
                auto found = state.objects.find(key);
                if (found == state.objects.end()) continue;
                // The entry is built before the erase, which invalidates `found`.
                removed.push_back(object_entry(item.get<std::string>(), found->second));
                state.objects.erase(found);
            }
        send_json(res, 200, removed);
        return true;
    }

    // Direct access: "/object/{bucket}/{path}" and "/object/authenticated/{bucket}/{path}".
    if (rest.starts_with("authenticated/")) rest = rest.substr(14);
    if (!split_key(rest, bucket, path)) return storage_error(res, 400, "invalid", "Invalid path"), true;
    if (bucket != kBucket) return unknown_bucket();
    // Ownership is checked before existence, for reads as well, so another user's path gives 403
    // whether or not an object is there.
    if (!owns(caller, path)) return storage_error(res, 403, "Unauthorized", "new row violates row-level security policy"), true;
    if (req.method == "POST" || req.method == "PUT") {
        // PUT replaces an existing object; POST does so just with the "x-upsert" header and
        // otherwise answers 409.
        bool upsert = req.method == "PUT" || req.get_header_value("x-upsert") == "true";
        if (!upsert && state.objects.contains(rest))
            return storage_error(res, 409, "Duplicate", "The resource already exists"), true;
        put_object(state, rest, req);
        send_json(res, 200, json{{"Key", rest}, {"Id", state.objects[rest].id}});
        return true;
    }
    if (req.method == "GET") {
        auto object = state.objects.find(rest);
        if (object == state.objects.end()) return storage_error(res, 404, "not_found", "Object not found"), true;
        send_object(res, object->second);
        return true;
    }
    storage_error(res, 405, "invalid", "Method not allowed");
    return true;
}

}  // namespace backendtest
