// The stand-in backend driven by the page's real client library (node's
// fetch, TLS through the stand-in's throw-away authority): sign-in with PKCE,
// the hand-off function, rows, procedures, device revocation, sign-out
// scopes and the storage bucket's signed URLs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { readFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { createHash, randomBytes } from "node:crypto";
import vm from "node:vm";

const fixture = process.env.BACKEND_FIXTURE;
const library = process.env.SUPABASE_JS;

function startBackend() {
  const child = spawn(fixture, [], { stdio: ["pipe", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", (line) => resolve({ child, ...JSON.parse(line) }));
    child.once("exit", (code) => reject(new Error("backend_fixture ended with " + code)));
  });
}

function loadLibrary() {
  const context = { console, fetch, Headers, Request, Response, URL, URLSearchParams, FormData, Blob,
                    AbortController, TextEncoder, TextDecoder, setTimeout, clearTimeout, setInterval,
                    clearInterval, crypto: globalThis.crypto, atob, btoa,
                    // Realtime is not used; the library only wants a constructor to exist.
                    WebSocket: class { constructor() { throw new Error("no realtime here"); } } };
  context.globalThis = context;
  context.self = context;
  vm.createContext(context);
  vm.runInContext(readFileSync(library, "utf8"), context);
  return context.supabase;
}

function memoryStorage() {
  const items = new Map();
  return {
    items,
    getItem: async (k) => (items.has(k) ? items.get(k) : null),
    setItem: async (k, v) => void items.set(k, v),
    removeItem: async (k) => void items.delete(k),
  };
}

const b64url = (bytes) => Buffer.from(bytes).toString("base64url");
const claims = (token) => JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString());

// Node trusts an extra authority only from its start, so the flow runs in a
// second node process once the stand-in has made its certificates.
if (!process.env.BACKEND_INFO) {
  test("the client library's requests against the stand-in", async (t) => {
    const backend = await startBackend();
    t.after(() => backend.child.kill("SIGTERM"));
    const { child, ...info } = backend;
    const run = spawnSync(process.execPath, [fileURLToPath(import.meta.url)], {
      env: { ...process.env, NODE_TEST_CONTEXT: "", BACKEND_INFO: JSON.stringify(info), NODE_EXTRA_CA_CERTS: info.ca_file },
      encoding: "utf8",
    });
    assert.equal(run.status, 0, run.stdout + run.stderr);
  });
} else test("the client library signs in, reads and writes rows, revokes devices and moves objects", async () => {
  const backend = JSON.parse(process.env.BACKEND_INFO);
  const supabase = loadLibrary();
  const makeClient = (url) => {
    const storage = memoryStorage();
    const client = supabase.createClient(url, backend.anon_key, {
      auth: { flowType: "pkce", persistSession: true, autoRefreshToken: false, detectSessionInUrl: false,
              storage, storageKey: "tessaline.auth" },
    });
    return { client, storage };
  };

  // Provider sign-in: the URL the library builds, the redirect the provider answers with, the exchange.
  const { client: desk, storage } = makeClient(backend.https_url);
  const events = [];
  desk.auth.onAuthStateChange((event) => events.push(event));
  const { data: start, error: startError } = await desk.auth.signInWithOAuth({
    provider: "google",
    options: { redirectTo: "tessaline://auth-callback", skipBrowserRedirect: true,
               queryParams: { prompt: "select_account" } },
  });
  assert.equal(startError, null);
  const redirect = await fetch(start.url, { redirect: "manual" });
  const code = new URL(redirect.headers.get("location")).searchParams.get("code");
  const { data: exchanged, error: exchangeError } = await desk.auth.exchangeCodeForSession(code);
  assert.equal(exchangeError, null);
  const session = exchanged.session;
  assert.equal(claims(session.access_token).sub, session.user.id);
  assert.ok(claims(session.access_token).session_id);
  assert.ok(storage.items.get("tessaline.auth").includes(session.refresh_token));
  assert.ok(events.includes("SIGNED_IN"));

  // Rows and procedures.
  const { data: none, error: readError } = await desk.from("devices").select("revoked_at,session_id")
    .eq("user_id", session.user.id).eq("device_id", "desk").maybeSingle();
  assert.equal(readError, null);
  assert.equal(none, null);
  const touch = (client, device, token) => client.rpc("touch_device", {
    p_device_id: device, p_name: device + " PC", p_os: "Linux", p_app_version: "0.1.8",
    p_session_id: claims(token).session_id });
  assert.equal((await touch(desk, "desk", session.access_token)).error, null);

  // A second device through the web hand-off, redeemed with the PKCE verifier.
  const { client: laptop } = makeClient(backend.url);
  const verifier = b64url(randomBytes(32));
  const challenge = b64url(createHash("sha256").update(verifier).digest());
  const web = await fetch(`${backend.url}/web/sign-in?via=google&client=desktop&return=tessaline%3A%2F%2Fauth-callback&state=s&code_challenge=${challenge}&code_challenge_method=S256`, { redirect: "manual" });
  const handoff = new URL(web.headers.get("location")).searchParams.get("handoff");
  const { data: redeemed, error: redeemError } = await laptop.functions.invoke("desktop-handoff", {
    body: { action: "redeem", code: handoff, code_verifier: verifier } });
  assert.equal(redeemError, null);
  const { data: set, error: setError } = await laptop.auth.setSession({
    access_token: redeemed.access_token, refresh_token: redeemed.refresh_token });
  assert.equal(setError, null);
  assert.equal(set.user.id, session.user.id);
  assert.equal((await touch(laptop, "laptop", redeemed.access_token)).error, null);
  const { data: listed } = await laptop.rpc("signed_in_devices");
  assert.equal(listed.map((d) => d.device_id).sort().join(), "desk,laptop");

  // The laptop logs the desk out; the desk sees its row revoked for its own session.
  const { error: revokeError } = await laptop.functions.invoke("revoke-device", { body: { device_id: "desk" } });
  assert.equal(revokeError, null);
  const { data: row } = await desk.from("devices").select("revoked_at,session_id")
    .eq("user_id", session.user.id).eq("device_id", "desk").maybeSingle();
  assert.ok(row.revoked_at);
  assert.equal(row.session_id, claims(session.access_token).session_id);

  // Updates, history, metadata and sign-out of the others.
  const { error: updateError } = await laptop.from("devices").update({ revoked_at: new Date().toISOString() })
    .eq("user_id", session.user.id).neq("device_id", "laptop").is("revoked_at", null);
  assert.equal(updateError, null);
  const { data: history } = await laptop.from("device_history").select("device_name,os,event,occurred_at")
    .order("occurred_at", { ascending: false }).limit(100);
  assert.ok(history.some((h) => h.event === "Logged out remotely"));
  const { data: updated, error: metaError } = await laptop.auth.updateUser({ data: { quorindel_avatar: "data:x" } });
  assert.equal(metaError, null);
  assert.equal(updated.user.user_metadata.quorindel_avatar, "data:x");
  assert.equal((await laptop.auth.signOut({ scope: "others" })).error, null);
  assert.ok((await laptop.auth.refreshSession()).data.session.access_token);

  // Storage over TLS: a signed upload, a signed download, a folder list, removal.
  const { client: secure } = makeClient(backend.https_url);
  const tokens = await fetch(`${backend.url}/__test/sign-in`, { method: "POST", body: JSON.stringify({ email: "learner@example.com" }) }).then((r) => r.json());
  await secure.auth.setSession({ access_token: tokens.access_token, refresh_token: tokens.refresh_token });
  const bucket = secure.storage.from("study-sources");
  const path = `${session.user.id}/f00d.pdf`;
  const { data: upload, error: signUploadError } = await bucket.createSignedUploadUrl(path, { upsert: true });
  assert.equal(signUploadError, null);
  assert.ok(upload.signedUrl.startsWith(backend.https_url));
  const put = await fetch(upload.signedUrl, { method: "PUT", body: "%PDF bytes" });
  assert.equal(put.status, 200);
  const { data: download } = await bucket.createSignedUrl(path, 300);
  assert.equal(await fetch(download.signedUrl).then((r) => r.text()), "%PDF bytes");
  const { data: files } = await bucket.list(session.user.id, { search: "f00d", limit: 10 });
  assert.equal(files.map((f) => f.name).join(), "f00d.pdf");
  const { data: removed } = await bucket.remove([path]);
  assert.equal(removed.length, 1);

  // Local sign-out clears the stored session.
  await desk.auth.signOut({ scope: "local" });
  assert.equal(storage.items.get("tessaline.auth"), undefined);
});
