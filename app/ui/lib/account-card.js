// The account card's texts, the narration speed and volume as stored, and
// the background music loop of story books: when it plays and how it is made.
export const kSpeeds = [0.9, 1, 1.15, 1.25, 1.5];
export const kMusicSeconds = 12;
export const kMusicGain = 0.3;

export function displayName(storedName, user) {
  const meta = (user && user.user_metadata) || {};
  const email = user && typeof user.email === "string" ? user.email.split("@")[0] : "";
  for (const candidate of [storedName, meta.full_name, meta.name, email]) {
    if (typeof candidate === "string" && candidate.trim() !== "") return candidate.trim();
  }
  return "Profile";
}

export function accountTexts({ user, configured, name }) {
  if (user) return { name, email: user.email || "", action: "Log out", actionDisabled: false };
  return {
    name: configured ? "Not signed in" : "Offline mode",
    email: configured ? "Sign in to your account" : "Sign-in isn’t set up in this build · your data stays on this computer",
    action: "Sign in",
    actionDisabled: !configured,
  };
}

// The account's picture: its stored data URL, else the provider's picture.
// Only an https address or an image data URL is taken; anything else
// (javascript:, http:, file:, a relative path) leaves the initial showing.
export function avatarUrl(user) {
  const meta = (user && user.user_metadata) || {};
  for (const candidate of [meta.quorindel_avatar, meta.avatar_url]) {
    if (isPictureAddress(candidate)) return candidate.trim();
  }
  return "";
}

function isPictureAddress(value) {
  if (typeof value !== "string") return false;
  const text = value.trim();
  if (/^data:image\/[a-z0-9.+-]+[;,]/i.test(text)) return true;
  try {
    return new URL(text).protocol === "https:";
  } catch {
    return false;
  }
}

export function avatarLetter(name) {
  return name ? Array.from(name)[0].toUpperCase() : "?";
}

export function storedSpeedValue(text) {
  const speed = Number.parseFloat(text ?? "");
  return Number.isFinite(speed) && speed > 0 ? speed : 1;
}

export function clampVolume(value) {
  const number = Number(value);
  if (value === null || value === undefined || value === "" || !Number.isFinite(number)) return 100;
  return Math.min(100, Math.max(0, number));
}

export const speedLabel = (speed) => `${speed}×`;

const kFictionWords = /\b(comic|manga|graphic novel|novels?|story|stories|fiction|literature|poetry|romance|fantasy|thriller|mystery)\b/i;

// Whether a book is fiction beyond doubt: its kind is fiction and the
// learner chose it, or its category or its metadata say so too.
export function confidentlyFiction({ kind, userChoseKind, category, metaKind }) {
  if (kind !== "fiction") return false;
  return Boolean(userChoseKind) || kFictionWords.test(String(category ?? "")) || metaKind === "fiction";
}

export function musicOn(choice, book) {
  if (choice === "1") return true;
  if (choice === "0") return false;
  return confidentlyFiction(book);
}

export function autoStartMusic(choice, book, storytelling) {
  if (choice === "1") return true;
  if (choice === "0") return false;
  return confidentlyFiction(book) || (Boolean(storytelling) && book.kind === "fiction");
}

// The loop's score: four chords of 3 s, each note with its octave, and a
// soft tick every 0.75 s.
export const kChords = [
  [130.81, 155.56, 196],
  [116.54, 146.83, 174.61],
  [103.83, 130.81, 155.56],
  [98, 123.47, 146.83],
];
export const kMasterGain = 0.055;
export const kTickSeconds = 0.12;
export const kTickEvery = 0.75;

// The tick's samples: seeded noise under a fast decay.
export function tickSamples(sampleRate) {
  const length = Math.round(kTickSeconds * sampleRate);
  const out = new Float32Array(length);
  let seed = 9137;
  for (let i = 0; i < length; i++) {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    const t = i / sampleRate;
    out[i] = (seed / 2147483648 - 1) * Math.exp(-45 * t) * 0.012;
  }
  return out;
}
