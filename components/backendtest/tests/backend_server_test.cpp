// The stand-in backend over real loopback connections, in the requests the
// page's client library sends.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "backendtest/backend_server.h"
#include "backendtest/tokens.h"

namespace backendtest {
namespace backend_server_test {

using nlohmann::json;

// GoogleTest builds a new fixture for each test, so each one starts with its own server and can
// count rows, requests and history exactly.
class Backend : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running against a server that did not start.
    void SetUp() override { ASSERT_TRUE(server.ok()); }

    // Speaks plain HTTP and sends the key with each request. Tests that need a caller without the
    // key build an httplib::Client themselves.
    httplib::Client client() {
        httplib::Client c(server.url());
        c.set_default_headers({{"apikey", server.anon_key()}});
        return c;
    }
    // Includes the key as well as the token, so the headers are complete even on a client without
    // default headers, such as the TLS one.
    httplib::Headers bearer(const std::string& token) {
        return {{"apikey", server.anon_key()}, {"Authorization", "Bearer " + token}};
    }
    // Needs a response with a JSON body: a failed connection leaves nothing to dereference, and an
    // empty body, as with a 204, makes json::parse throw.
    static json parse(const httplib::Result& r) { return json::parse(r->body); }

    // The provider sign-in and code exchange, as the library runs them.
    json pkce_sign_in(const std::string& email) {
        // The verifier stays here while its SHA-256 hash goes out as the challenge; the exchange
        // then proves that both requests come from the same client.
        const std::string verifier = random_token();
        auto c = client();
        auto r = c.Get("/auth/v1/authorize?provider=google&redirect_to=tessaline%3A%2F%2Fauth-callback&login_hint=" +
                       email + "&code_challenge=" + base64url(sha256(verifier)) + "&code_challenge_method=s256");
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions work just in functions that
        // return void.
        EXPECT_EQ(r->status, 302);
        std::string location = r->get_header_value("Location");
        // Takes the rest of the string, so the code has to be the last parameter of the redirect.
        std::string code = location.substr(location.find("code=") + 5);
        r = c.Post("/auth/v1/token?grant_type=pkce", json{{"auth_code", code}, {"code_verifier", verifier}}.dump(),
                   "application/json");
        EXPECT_EQ(r->status, 200) << r->body;
        return parse(r);
    }

    BackendServer server;
};

// Decodes the middle part of the token without checking the signature. It expects a well-formed
// token with two dots, since the decoded result is dereferenced unchecked.
json claims_of(const std::string& token) {
    auto first = token.find('.');
    auto second = token.find('.', first + 1);
    return json::parse(*base64url_decode(token.substr(first + 1, second - first - 1)));
}

// Walks the exchange step by step instead of calling pkce_sign_in, so that it can send a wrong
// verifier and use the code twice.
TEST_F(Backend, PkceExchangeChecksTheVerifierAndIssuesTokensWithSubjectAndSession) {
    const std::string verifier = random_token();
    auto c = client();
    // This client has no key: the authorize page is opened by a browser, which does not have it.
    httplib::Client browser(server.url());
    auto r = browser.Get("/auth/v1/authorize?provider=google&redirect_to=tessaline%3A%2F%2Fauth-callback&code_challenge=" +
                   base64url(sha256(verifier)) + "&code_challenge_method=s256");
    ASSERT_EQ(r->status, 302);
    std::string location = r->get_header_value("Location");
    ASSERT_TRUE(location.starts_with("tessaline://auth-callback?code=")) << location;
    std::string code = location.substr(location.find("code=") + 5);

    auto exchange = [&](const std::string& v) {
        return c.Post("/auth/v1/token?grant_type=pkce", json{{"auth_code", code}, {"code_verifier", v}}.dump(),
                      "application/json");
    };
    // The failed attempt must not use up the code, since the next exchange sends the same one and
    // has to succeed.
    EXPECT_EQ(exchange("not-the-verifier")->status, 400);
    r = exchange(verifier);
    ASSERT_EQ(r->status, 200);
    json session = parse(r);
    json claims = claims_of(session["access_token"]);
    EXPECT_EQ(claims["sub"], session["user"]["id"]);
    EXPECT_TRUE(claims["session_id"].is_string());
    // The authorize request gave no login_hint, so this is the address the server falls back to.
    EXPECT_EQ(session["user"]["email"], "learner@example.com");
    EXPECT_EQ(exchange(verifier)->status, 404) << "a code is good once";

    httplib::Client bare(server.url());
    EXPECT_EQ(bare.Get("/auth/v1/user")->status, 401) << "the key is required";
}

// Both sign-ins use the same address, which gives one user two sessions: `first` is the device
// acting here, `second` the other device.
TEST_F(Backend, RefreshRotatesAndSignOutScopesEndTheRightSessions) {
    json first = pkce_sign_in("a@example.com");
    SessionTokens second = server.sign_in("a@example.com");
    auto c = client();
    auto refresh = [&](const std::string& token) {
        return c.Post("/auth/v1/token?grant_type=refresh_token", json{{"refresh_token", token}}.dump(),
                      "application/json");
    };
    auto r = refresh(first["refresh_token"]);
    ASSERT_EQ(r->status, 200);
    json rotated = parse(r);
    EXPECT_NE(rotated["refresh_token"], first["refresh_token"]);
    // Rotation replaces the tokens but stays in the same session; sign-out by scope depends on
    // that id staying the same.
    EXPECT_EQ(claims_of(rotated["access_token"])["session_id"], claims_of(first["access_token"])["session_id"]);

    // "others" ends the second device's session and keeps this one.
    r = c.Post("/auth/v1/logout?scope=others", bearer(rotated["access_token"]), "", "application/json");
    EXPECT_EQ(r->status, 204);
    EXPECT_EQ(refresh(second.refresh_token)->status, 400);
    // The access token must stop working along with the refresh token, so a good signature is not
    // enough once the session has ended.
    EXPECT_EQ(c.Get("/auth/v1/user", bearer(second.access_token))->status, 403);
    EXPECT_EQ(c.Get("/auth/v1/user", bearer(rotated["access_token"]))->status, 200);

    r = c.Put("/auth/v1/user", bearer(rotated["access_token"]),
              json{{"data", {{"quorindel_avatar", "data:image/jpeg;base64,AA"}}}}.dump(), "application/json");
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(parse(r)["user_metadata"]["quorindel_avatar"], "data:image/jpeg;base64,AA");

    r = c.Post("/auth/v1/logout?scope=local", bearer(rotated["access_token"]), "", "application/json");
    // The session was the last one still active for this user; its refresh token must now be
    // refused too.
    EXPECT_EQ(r->status, 204);
    EXPECT_EQ(refresh(rotated["refresh_token"])->status, 400);
}

// The steps build on one another: the rows posted first are merged, queried, patched and deleted
// below, so a change to one step alters what later ones expect.
TEST_F(Backend, RowsBelongToTheirUserAndAnswerTheLibrarysQueries) {
    SessionTokens a = server.sign_in("a@example.com");
    SessionTokens b = server.sign_in("b@example.com");
    auto c = client();
    // The rows carry no user_id, so the server has to take the owner from the token. One value is
    // a number, to show that types survive the round trip.
    json rows = json::array({{{"key", "theme"}, {"value", "dark"}, {"updated_at", "2026-01-01T00:00:00Z"}},
                             {{"key", "size"}, {"value", 3}, {"updated_at", "2026-01-03T00:00:00Z"}},
                             {{"key", "font"}, {"value", "serif"}, {"updated_at", "2026-01-02T00:00:00Z"}}});
    auto r = c.Post("/rest/v1/study_preferences", bearer(a.access_token), rows.dump(), "application/json");
    ASSERT_EQ(r->status, 201) << r->body;
    // A row naming another user is refused; a duplicate key needs an upsert.
    r = c.Post("/rest/v1/study_preferences", bearer(b.access_token),
               json{{"user_id", a.user_id}, {"key", "x"}}.dump(), "application/json");
    EXPECT_EQ(r->status, 403);
    // Same user and same key as a row already stored, and no "Prefer" header, so it counts as a
    // conflict.
    r = c.Post("/rest/v1/study_preferences", bearer(a.access_token), json{{"key", "theme"}}.dump(), "application/json");
    EXPECT_EQ(r->status, 409);
    auto headers = bearer(a.access_token);
    // "merge-duplicates" turns the conflict into an update, and "return=representation" asks for
    // the resulting rows, which is why the body can be read as an array below.
    headers.emplace("Prefer", "resolution=merge-duplicates,return=representation");
    r = c.Post("/rest/v1/study_preferences?on_conflict=user_id,key", headers,
               json{{"key", "theme"}, {"value", "paper"}}.dump(), "application/json");
    ASSERT_EQ(r->status, 201);
    EXPECT_EQ(parse(r)[0]["value"], "paper");

    // The filter drops "theme", dated January 1, and keeps "font", whose date equals the bound.
    // Descending order then puts "size" of January 3 before "font" of January 2.
    r = c.Get("/rest/v1/study_preferences?select=key,value&updated_at=gte.2026-01-02T00:00:00Z&order=updated_at.desc"
              "&limit=5",
              bearer(a.access_token));
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(parse(r), json::parse(R"([{"key":"size","value":3},{"key":"font","value":"serif"}])"));
    r = c.Get("/rest/v1/study_preferences?select=key", bearer(b.access_token));
    EXPECT_EQ(parse(r), json::array()) << "another user's rows are not seen";

    headers = bearer(a.access_token);
    // This Accept type asks for a single object instead of an array: one matching row is fine, two
    // give 406.
    headers.emplace("Accept", "application/vnd.pgrst.object+json");
    EXPECT_EQ(c.Get("/rest/v1/study_preferences?key=eq.size", headers)->status, 200);
    EXPECT_EQ(c.Get("/rest/v1/study_preferences?key=in.(size,font)", headers)->status, 406);

    // Matches no row: "size" is excluded by name, and "theme" and "font" have values that are not
    // null. An update that touches nothing still answers 204.
    r = c.Patch("/rest/v1/study_preferences?key=neq.size&value=is.null", bearer(a.access_token),
                json{{"value", 1}}.dump(), "application/json");
    EXPECT_EQ(r->status, 204);
    r = c.Delete("/rest/v1/study_preferences?key=eq.font", bearer(a.access_token));
    EXPECT_EQ(r->status, 204);
    // Three rows were posted, the upsert merged into one of them and "font" was deleted, which
    // leaves two.
    EXPECT_EQ(server.rows("study_preferences").size(), 2u);
    EXPECT_EQ(c.Get("/rest/v1/nothing_here", bearer(a.access_token))->status, 404);
}

// Follows two devices of one user. The order matters: each listing depends on the touches and
// revocations before it.
TEST_F(Backend, DevicesAreTouchedListedRevokedPerSessionAndReactivatedBySignIn) {
    json mine = pkce_sign_in("a@example.com");
    // The sign-in answer is read through its token here, while server.sign_in hands out the
    // session id directly.
    std::string my_session = claims_of(mine["access_token"])["session_id"];
    SessionTokens other = server.sign_in("a@example.com");
    auto c = client();
    auto touch = [&](const std::string& token, const std::string& device, const std::string& session) {
        return c.Post("/rest/v1/rpc/touch_device", bearer(token),
                      json{{"p_device_id", device}, {"p_name", device + " PC"}, {"p_os", "Linux"},
                           {"p_app_version", "0.1.8"}, {"p_session_id", session}}
                          .dump(),
                      "application/json");
    };
    ASSERT_EQ(touch(mine["access_token"], "desk", my_session)->status, 204);
    ASSERT_EQ(touch(other.access_token, "laptop", other.session_id)->status, 204);
    // Returns just the device ids, in the order the server lists them, so the checks can compare
    // whole arrays.
    auto listed = [&](const std::string& token) {
        json ids = json::array();
        for (auto& row : parse(c.Post("/rest/v1/rpc/signed_in_devices", bearer(token), "{}", "application/json")))
            ids.push_back(row["device_id"]);
        return ids;
    };
    EXPECT_EQ(listed(mine["access_token"]).size(), 2u);

    // The second device logs this one out: its row is revoked for this session.
    auto r = c.Post("/functions/v1/revoke-device", bearer(other.access_token), json{{"device_id", "desk"}}.dump(),
                    "application/json");
    ASSERT_EQ(r->status, 200);
    r = c.Get("/rest/v1/devices?select=revoked_at,session_id&device_id=eq.desk", bearer(mine["access_token"]));
    // The revoked device is gone from signed_in_devices but its row remains in the table, where
    // this query can still read it.
    json row = parse(r)[0];
    EXPECT_FALSE(row["revoked_at"].is_null());
    // The row keeps the id of the session that was revoked, which is what lets a later touch by
    // that session be told from one by a new session.
    EXPECT_EQ(row["session_id"], my_session);
    EXPECT_EQ(listed(other.access_token), json::array({"laptop"}));
    // The same session touching again stays revoked; a new sign-in reactivates the row.
    touch(mine["access_token"], "desk", my_session);
    EXPECT_EQ(listed(other.access_token), json::array({"laptop"}));
    // A third session for the same user. Its id differs from the revoked one, so touching "desk"
    // brings that row back and the list has two devices again.
    json again = pkce_sign_in("a@example.com");
    touch(again["access_token"], "desk", claims_of(again["access_token"])["session_id"]);
    EXPECT_EQ(listed(other.access_token).size(), 2u);

    c.Post("/rest/v1/rpc/forget_device", bearer(other.access_token), json{{"p_device_id", "laptop"}}.dump(),
           "application/json");
    EXPECT_EQ(listed(again["access_token"]), json::array({"desk"}));
    r = c.Get("/rest/v1/device_history?select=event&order=occurred_at.desc&limit=100", bearer(other.access_token));
    // The count is exact, so a step that records one event more or fewer breaks it. The history
    // also outlives the forgotten laptop.
    EXPECT_EQ(parse(r).size(), 5u) << r->body;
}

// The web page's variant of the sign-in: the redirect carries a hand-off code in place of a
// token-exchange code, and a function redeems it.
TEST_F(Backend, HandoffFromTheWebPageIsRedeemedOnceWithTheVerifier) {
    const std::string verifier = random_token();
    httplib::Client web(server.url());
    auto r = web.Get("/web/sign-in?via=google&client=desktop&return=tessaline%3A%2F%2Fauth-callback&state=S1"
                     "&code_challenge=" +
                     base64url(sha256(verifier)) + "&code_challenge_method=S256");
    ASSERT_EQ(r->status, 302);
    std::string location = r->get_header_value("Location");
    ASSERT_TRUE(location.starts_with("tessaline://auth-callback?handoff=")) << location;
    // The state is returned unchanged, so that the client can match the redirect to its own
    // request.
    EXPECT_TRUE(location.ends_with("&state=S1"));
    std::string code = location.substr(34, location.find('&') - 34);

    auto c = client();
    auto redeem = [&](const std::string& v) {
        return c.Post("/functions/v1/desktop-handoff",
                      json{{"action", "redeem"}, {"code", code}, {"code_verifier", v}}.dump(), "application/json");
    };
    // As with the token exchange, a wrong verifier must leave the code usable for the attempt that
    // follows.
    EXPECT_EQ(redeem("wrong")->status, 400);
    r = redeem(verifier);
    ASSERT_EQ(r->status, 200);
    json tokens = parse(r);
    EXPECT_TRUE(tokens["refresh_token"].is_string());
    EXPECT_EQ(c.Get("/auth/v1/user", bearer(tokens["access_token"]))->status, 200);
    EXPECT_EQ(redeem(verifier)->status, 400) << "a hand-off is redeemed once";
}

// Runs one object through its whole life: signed upload, signed download, listing and removal.
// Each step needs what the one before it left in the store.
TEST_F(Backend, SignedUrlsMoveObjectsOverTlsOnlyInTheUsersFolder) {
    SessionTokens a = server.sign_in("a@example.com");
    SessionTokens b = server.sign_in("b@example.com");
    // No default headers here, so requests made without bearer() carry neither key nor token.
    httplib::Client c(server.https_url());
    c.set_ca_cert_path(server.ca_file().c_str());
    // With verification on, the handshake succeeds just when the server's certificate chains to
    // the CA file set above.
    c.enable_server_certificate_verification(true);
    const std::string object = a.user_id + "/abc.pdf";

    auto headers = bearer(a.access_token);
    headers.emplace("x-upsert", "true");
    auto r = c.Post("/storage/v1/object/upload/sign/study-sources/" + object, headers, "{}", "application/json");
    // Checked before the status because a failed TLS handshake gives no response, and `r->` would
    // then dereference nothing.
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    ASSERT_EQ(r->status, 200);
    std::string upload = parse(r)["url"];
    // Sent without any headers of the user: the token in the URL is what allows the upload.
    r = c.Put("/storage/v1" + upload, "%PDF-1.4 bytes", "application/pdf");
    ASSERT_EQ(r->status, 200) << r->body;

    r = c.Post("/storage/v1/object/sign/study-sources/" + object, bearer(a.access_token),
               json{{"expiresIn", 300}}.dump(), "application/json");
    ASSERT_EQ(r->status, 200);
    std::string signed_url = parse(r)["signedURL"];
    r = c.Get("/storage/v1" + signed_url);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "%PDF-1.4 bytes");
    // The token ends the URL, so the added "x" becomes part of it and the lookup finds no such
    // token.
    EXPECT_EQ(c.Get("/storage/v1" + signed_url + "x")->status, 400) << "a changed token is refused";

    r = c.Post("/storage/v1/object/sign/study-sources/" + object, bearer(b.access_token),
               json{{"expiresIn", 300}}.dump(), "application/json");
    EXPECT_EQ(r->status, 403) << "another user's folder";

    r = c.Post("/storage/v1/object/list/study-sources", bearer(a.access_token),
               json{{"prefix", a.user_id}, {"limit", 100}, {"search", "ab"}}.dump(), "application/json");
    ASSERT_EQ(r->status, 200);
    // The name is relative to the listed folder, without the user id, and "ab" matches as the
    // start of "abc.pdf".
    EXPECT_EQ(parse(r)[0]["name"], "abc.pdf");
    // "%PDF-1.4 bytes" is 14 bytes: 8 for the marker, 1 for the space and 5 for the word.
    EXPECT_EQ(parse(r)[0]["metadata"]["size"], 14);

    r = c.Delete("/storage/v1/object/study-sources", bearer(a.access_token),
                 json{{"prefixes", {object}}}.dump(), "application/json");
    EXPECT_EQ(parse(r).size(), 1u);
    // The token has not expired and still matches, so the answer is 404 for the missing object and
    // not 400 for the token.
    EXPECT_EQ(c.Get("/storage/v1" + signed_url)->status, 404);
}

// Sends the same request twice: the first meets the injected failure, the second gets the ordinary
// answer because the failure is used up.
TEST_F(Backend, InjectedFailuresAnswerTheNextMatchingRequests) {
    SessionTokens a = server.sign_in("a@example.com");
    server.fail("PATCH", "/rest/v1/devices", 500, R"({"message":"database is down"})");
    auto c = client();
    auto r = c.Patch("/rest/v1/devices?device_id=neq.x", bearer(a.access_token), R"({"revoked_at":"now"})",
                     "application/json");
    EXPECT_EQ(r->status, 500);
    r = c.Patch("/rest/v1/devices?device_id=neq.x", bearer(a.access_token), R"({"revoked_at":"now"})",
                "application/json");
    EXPECT_EQ(r->status, 204);
    // The failed request is recorded like the answered one, while server.sign_in leaves no entry.
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace backend_server_test
}  // namespace backendtest
