// The sync's road to the hosted backend: the signed-in client, this
// computer's device identity, row reads paged 500 at a time, and calls whose
// error becomes a thrown Error with the backend's text.
import { cleanBackendValue, kPageSize } from "../../lib/cloud-sync-logic.js";
import { authClient, auth } from "../account/account.js";

export const kBucket = "study-sources";

export function backend() {
  const client = authClient();
  if (!client) throw new Error("Cloud sync paused because the account changed.");
  return client;
}

export function authUser() {
  return auth.session ? auth.session.user ?? null : null;
}

export function device() {
  const info = auth.device || {};
  return { id: String(info.device_id ?? info.id ?? ""), name: String(info.name ?? "") };
}

function failure(error) {
  const text = error && (error.message || error.error_description || error.error) ? error.message || error.error_description || error.error : String(error);
  const thrown = new Error(String(text));
  thrown.status = error && (error.status ?? error.statusCode);
  return thrown;
}

// Awaits a query builder (or any promise of {data, error}) and gives its data.
export async function must(query) {
  const { data, error } = await query;
  if (error) throw failure(error);
  return data;
}

// Every row of a query, 500 a page; `make` builds the query afresh.
export async function selectAll(make) {
  const rows = [];
  for (let from = 0; ; from += kPageSize) {
    const page = (await must(make().range(from, from + kPageSize - 1))) ?? [];
    rows.push(...page);
    if (page.length < kPageSize) return rows;
  }
}

// Rows whose `column` begins with `prefix`, as a range of text (every
// backend orders text, not every one offers pattern filters).
export function withPrefix(query, column, prefix) {
  const last = prefix.charCodeAt(prefix.length - 1);
  const end = prefix.slice(0, -1) + String.fromCharCode(last + 1);
  return query.gte(column, prefix).lt(column, end);
}

export function rpc(name, args) {
  return must(backend().rpc(name, cleanBackendValue(args)));
}

export function bucket() {
  return backend().storage.from(kBucket);
}

// Whether an object exists: its folder listed for that exact name.
export async function objectExists(path) {
  const cut = path.lastIndexOf("/");
  const folder = cut < 0 ? "" : path.slice(0, cut);
  const name = cut < 0 ? path : path.slice(cut + 1);
  const listed = (await must(bucket().list(folder, { search: name, limit: 10 }))) ?? [];
  return listed.some((item) => item && item.name === name);
}
