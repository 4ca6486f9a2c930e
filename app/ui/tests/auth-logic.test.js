import { test } from "node:test";
import assert from "node:assert/strict";
import {
  base64url,
  callbackError,
  callbackParams,
  checkHandoff,
  emailLooksValid,
  friendlyAuthError,
  handoffUrl,
  kHandoffMaxAgeMs,
  pkceChallenge,
  randomBase64url,
  refreshAllowed,
  tokenClaims,
} from "../lib/auth-logic.js";

test("PKCE: base64url, verifier and state lengths, and the S256 challenge vectors", async () => {
  assert.equal(base64url(Uint8Array.from([0xfb, 0xff])), "-_8");
  assert.equal(base64url(new TextEncoder().encode("any carnal pleas")), "YW55IGNhcm5hbCBwbGVhcw");
  const verifier = randomBase64url(32);
  assert.match(verifier, /^[A-Za-z0-9_-]{43}$/);
  assert.match(randomBase64url(16), /^[A-Za-z0-9_-]{22}$/);
  const vectors = [
    // The PKCE standard's own example.
    ["dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"],
    // UTF-8 bytes of the verifier are hashed, not UTF-16 units.
    ["é", "SplVfkAzw1Od4utlRyAXytX5VX96BiWgnxw_biumnEw"],
  ];
  for (const [input, challenge] of vectors) assert.equal(await pkceChallenge(input), challenge, input);
});

test("the hand-off URL carries its parameters in order", () => {
  const url = handoffUrl("https://example.test/desktop?x=1", {
    via: "google", redirect: "tessaline://auth-callback", state: "S", challenge: "C" });
  assert.equal(url, "https://example.test/desktop?x=1&via=google&client=desktop&return=tessaline%3A%2F%2Fauth-callback"
    + "&state=S&code_challenge=C&code_challenge_method=S256");
});

test("a saved hand-off redeems only with its state and within 15 minutes", () => {
  const now = 1_700_000_000_000;
  const saved = (at, state = "S") => JSON.stringify({ verifier: "V", state, at });
  assert.equal(checkHandoff(saved(now - kHandoffMaxAgeMs), "S", now), "V");
  const refused = [
    [saved(now - 16 * 60000), "S", "expired handoff"],
    [saved(now), "other", "state mismatch"],
    [null, "S", "state mismatch"], // a new web view session has no record
    ["{not json", "S", "state mismatch"],
    [saved(now), null, "state mismatch"],
  ];
  for (const [text, state, reason] of refused) assert.throws(() => checkHandoff(text, state, now), { message: reason });
  // And what the learner reads for each.
  assert.equal(friendlyAuthError(new Error("expired handoff")), "That sign-in expired. Please try again.");
  assert.equal(friendlyAuthError(new Error("state mismatch")), "That sign-in link didn’t come from this window. Please try again.");
});

test("callbacks: only tessaline://auth-callback, query or fragment, errors with spaces", () => {
  assert.equal(callbackParams("https://auth-callback/?code=1"), null);
  assert.equal(callbackParams("tessaline://elsewhere?code=1"), null);
  assert.equal(callbackParams("not a url"), null);
  assert.equal(callbackParams("tessaline://auth-callback?code=abc").get("code"), "abc");
  assert.equal(callbackParams("tessaline://auth-callback#handoff=h&state=s").get("handoff"), "h");
  const failed = callbackParams("tessaline://auth-callback?error=access_denied&error_description=The+user+said+no");
  assert.equal(callbackError(failed), "The user said no");
  assert.equal(callbackError(callbackParams("tessaline://auth-callback?error=server_error")), "server_error");
  assert.equal(callbackError(callbackParams("tessaline://auth-callback?code=1")), null);
});

test("friendlyAuthError tests the text in order and keeps other words with 'state'", () => {
  const cases = [
    ["Email rate limit exceeded", "Too many attempts. Wait a minute, then try again."],
    ["Too many requests; state mismatch", "Too many attempts. Wait a minute, then try again."],
    ["State mismatch", "That sign-in link didn’t come from this window. Please try again."],
    ["Token has expired or is invalid", "That sign-in expired. Please try again."],
    ["invalid handoff code", "That sign-in expired. Please try again."],
    ["invalid handoff", "That sign-in expired. Please try again."],
    ["Failed to fetch", "Can’t reach the sign-in server. Check your internet connection."],
    ["NetworkError when attempting to fetch resource.", "Can’t reach the sign-in server. Check your internet connection."],
    // Only the page's own "state mismatch" means a forged link.
    ["Invalid state of the account", "Invalid state of the account"],
    ["Could not update the user's state", "Could not update the user's state"],
    ["", "Something went wrong. Please try again."],
  ];
  for (const [text, shown] of cases) assert.equal(friendlyAuthError(new Error(text)), shown, text);
  assert.equal(friendlyAuthError(null), "Something went wrong. Please try again.");
});

test("the refresh throttle lets one unforced refresh through per 5 minutes; forced always", () => {
  const t = 1_000_000;
  assert.equal(refreshAllowed(false, 0, t), true);
  assert.equal(refreshAllowed(false, t, t + 299_999), false);
  assert.equal(refreshAllowed(true, t, t + 1), true);
  assert.equal(refreshAllowed(false, t, t + 300_000), true);
});

test("email links ask for a dot after the at sign; token claims decode or give {}", () => {
  for (const good of ["a@b.co", "  learner@example.com "]) assert.equal(emailLooksValid(good), true, good);
  for (const bad of ["a@b", "a b@c.d", "@b.c", "a@.c", ""]) assert.equal(emailLooksValid(bad), false, bad);
  const payload = Buffer.from(JSON.stringify({ sub: "u", session_id: "s", name: "Zoë" })).toString("base64url");
  assert.deepEqual(tokenClaims(`h.${payload}.sig`), { sub: "u", session_id: "s", name: "Zoë" });
  assert.deepEqual(tokenClaims("garbage"), {});
});
