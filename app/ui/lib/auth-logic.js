// The sign-in's pure rules: base64url and the PKCE challenge, the web
// hand-off record and URL, the callback's parameters, the learner's text for
// an auth error, the refresh throttle and the emailed-link address check.
export const kHandoffKey = "tessaline.handoff";
export const kHandoffMaxAgeMs = 900000;
export const kRefreshThrottleMs = 300000;
export const kStateMismatch = "state mismatch";
export const kExpiredHandoff = "expired handoff";
export const kInvalidHandoff = "invalid handoff";

// Standard Base64 with "+" as "-", "/" as "_" and no trailing "=".
export function base64url(bytes) {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

export function randomBase64url(byteCount, cryptoApi = globalThis.crypto) {
  const bytes = new Uint8Array(byteCount);
  cryptoApi.getRandomValues(bytes);
  return base64url(bytes);
}

// S256: base64url of the SHA-256 digest of the verifier's UTF-8 bytes.
export async function pkceChallenge(verifier, cryptoApi = globalThis.crypto) {
  const digest = await cryptoApi.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

// The hand-off URL: the web page's address with the query set in this order.
export function handoffUrl(webUrl, { via, redirect, state, challenge }) {
  const url = new URL(webUrl);
  url.searchParams.set("via", via);
  url.searchParams.set("client", "desktop");
  url.searchParams.set("return", redirect);
  url.searchParams.set("state", state);
  url.searchParams.set("code_challenge", challenge);
  url.searchParams.set("code_challenge_method", "S256");
  return url.toString();
}

// The saved hand-off's verifier when `state` matches and it is at most 15
// minutes old; otherwise throws the reason.
export function checkHandoff(savedText, state, now) {
  let saved = null;
  try {
    saved = JSON.parse(savedText ?? "null");
  } catch {
    saved = null;
  }
  if (!saved || typeof saved !== "object" || !state || saved.state !== state) throw new Error(kStateMismatch);
  if (!(now - Number(saved.at) <= kHandoffMaxAgeMs)) throw new Error(kExpiredHandoff);
  return String(saved.verifier ?? "");
}

// The parameters of a callback URL of scheme "tessaline:" and host
// "auth-callback", from its query or, when that is empty, its fragment;
// null for any other URL.
export function callbackParams(text) {
  let url;
  try {
    url = new URL(String(text));
  } catch {
    return null;
  }
  if (url.protocol !== "tessaline:" || url.host !== "auth-callback") return null;
  const query = url.search.replace(/^\?/, "");
  return new URLSearchParams(query !== "" ? query : url.hash.replace(/^#/, ""));
}

// The callback's error, with every "+" as a space; null without one.
export function callbackError(params) {
  const text = params.get("error_description") ?? params.get("error");
  return text === null ? null : text.replace(/\+/g, " ");
}

export function friendlyAuthError(error) {
  const text = String(error && typeof error === "object" && "message" in error ? error.message : (error ?? ""));
  const lower = text.toLowerCase();
  if (lower.includes("rate limit") || lower.includes("too many")) return "Too many attempts. Wait a minute, then try again.";
  if (lower.includes(kStateMismatch)) return "That sign-in link didn’t come from this window. Please try again.";
  if (lower.includes("expired") || /invalid.*(code|handoff)/.test(lower)) return "That sign-in expired. Please try again.";
  if (lower.includes("fetch") || lower.includes("network") || lower.includes("failed to"))
    return "Can’t reach the sign-in server. Check your internet connection.";
  if (text.trim() !== "") return text;
  return "Something went wrong. Please try again.";
}

// Non-forced refreshes at most once per throttle window, counted from the
// last successful one; forced ones always.
export function refreshAllowed(force, lastRefreshAt, now) {
  return force || !lastRefreshAt || now - lastRefreshAt >= kRefreshThrottleMs;
}

export function emailLooksValid(text) {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(String(text ?? "").trim());
}

// The claims of a JSON Web Token's middle segment; {} when unreadable.
export function tokenClaims(token) {
  try {
    const middle = String(token).split(".")[1].replace(/-/g, "+").replace(/_/g, "/");
    const padded = middle + "=".repeat((4 - (middle.length % 4)) % 4);
    const binary = atob(padded);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const claims = JSON.parse(new TextDecoder().decode(bytes));
    return claims && typeof claims === "object" ? claims : {};
  } catch {
    return {};
  }
}
