// What the page asks of cloud sync. The cloud folder answers once it is
// installed; until then, and on a page without it, a request does nothing
// and a question gets the answer of a library with no cloud account.
let cloud = null;

// `answers` holds the cloud folder's function for each request below.
export function answerCloudRequests(answers) {
  cloud = answers;
}

// A local change: a run follows shortly.
export function queueCloudSync() {
  cloud?.queueCloudSync();
}

// The learner asked for a run now.
export function requestCloudSync() {
  cloud?.requestCloudSync();
}

export function startCloudSync() {
  cloud?.startCloudSync();
}

// Resolves true once nothing is left to send.
export function flushCloudSync() {
  return cloud ? cloud.flushCloudSync() : Promise.resolve(true);
}

// A book imported again after its deletion goes back to the account.
export function queueCloudReimport(bookId) {
  cloud?.queueCloudReimport(bookId);
}

export function syncBookImmediately(bookId) {
  return cloud ? cloud.syncBookImmediately(bookId) : Promise.resolve();
}

// Restores the account's newer copy of a book before it opens; rejects when
// it cannot open.
export function ensureCloudBookReady(book) {
  return cloud ? cloud.ensureCloudBookReady(book) : Promise.resolve();
}

export function cloudBookStillDownloading(bookId) {
  return cloud ? cloud.cloudBookStillDownloading(bookId) : false;
}

// The session paused: the account hears of the last-active place now.
export function pushLastActiveNow() {
  return cloud ? cloud.pushLastActiveNow() : Promise.resolve();
}
