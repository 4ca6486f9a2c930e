// Book looks: every book's binding style and material colour, chosen once
// from a hash of the book and then frozen in storage, so a book keeps its
// look when it is renamed, moved or when other books come and go. Also the
// colour helpers, the spine's variables and size, and which spine of a shelf
// row leans. No DOM here: the page layer applies what these return.
import { hashStr } from "./library.js";
import { readText, writeText } from "./storage.js";
import { ownValue } from "./own-key.js";

export const BOOK_STYLES = [
  { id: "mixed", label: "Mixed", hint: "A natural mix of hardcovers, leather and paperbacks" },
  { id: "classic", label: "Classic cloth", hint: "Cloth hardcover, foil title, head bands" },
  { id: "leather", label: "Leather-bound", hint: "Raised bands and gilt lettering" },
  { id: "paperback", label: "Paperback", hint: "Matte printed spine with a simple graphic" },
  { id: "vintage", label: "Vintage", hint: "Faded worn cloth, aged gilt" },
];

// The labels of the library default's segmented control.
export const kStyleSegmentLabels = { mixed: "Mixed", classic: "Cloth", leather: "Leather", paperback: "Paperback", vintage: "Vintage" };

// The styles a single book can have (`mixed` is only a library default).
export const kBookStyles = ["classic", "leather", "paperback", "vintage"];

const swatch = (id, name, c, foil) => ({ id, name, c, foil });

export const BOOK_SWATCHES = {
  classic: [
    swatch("navy", "Navy cloth", "#1E2B45", "gold"),
    swatch("forest", "Forest green cloth", "#22402F", "gold"),
    swatch("burgundy", "Burgundy cloth", "#5B1E25", "gold"),
    swatch("slate", "Slate blue cloth", "#3A4A5C", "silver"),
    swatch("mustard", "Mustard cloth", "#A47B2C", "ink"),
    swatch("teal", "Deep teal cloth", "#1D4A4F", "gold"),
    swatch("charcoal", "Charcoal cloth", "#2A2A2C", "silver"),
    swatch("sand", "Sand linen", "#B7A27C", "ink"),
    swatch("rust", "Rust cloth", "#843B22", "gold"),
    swatch("olive", "Olive cloth", "#545631", "gold"),
    swatch("plum", "Plum cloth", "#4A2A40", "gold"),
    swatch("sky", "Dusty blue cloth", "#5F7C93", "ink"),
  ],
  leather: [
    swatch("oxblood", "Oxblood leather", "#4A1516", "gold"),
    swatch("tan", "Tan leather", "#8A5A2E", "gold"),
    swatch("black", "Black leather", "#1D1B1A", "gold"),
    swatch("green", "Bottle-green leather", "#1F3A2B", "gold"),
    swatch("chestnut", "Chestnut leather", "#5C3320", "gold"),
    swatch("navyl", "Navy morocco", "#1A2440", "gold"),
    swatch("cognac", "Cognac leather", "#7A3E1C", "gold"),
    swatch("mahogany", "Mahogany calf", "#3E1D17", "gold"),
  ],
  paperback: [
    swatch("cream", "Cream paper", "#E8DFCB", "ink"),
    swatch("white", "White paper", "#F1EFE9", "ink"),
    swatch("red", "Signal red", "#B3352B", "white"),
    swatch("ink", "Ink blue", "#2E4D86", "white"),
    swatch("sage", "Sage", "#8EA087", "ink"),
    swatch("orange", "Penguin orange", "#D7772D", "white"),
    swatch("noir", "Black", "#232323", "white"),
    swatch("yellow", "Pale yellow", "#E4C65A", "ink"),
    swatch("teal2", "Teal", "#2C7A78", "white"),
  ],
  vintage: [
    swatch("vgreen", "Faded green", "#46553F", "aged"),
    swatch("vred", "Faded red", "#6E3830", "aged"),
    swatch("vblue", "Faded blue", "#3F4D60", "aged"),
    swatch("vbrown", "Worn brown", "#5A432C", "aged"),
    swatch("vochre", "Faded ochre", "#8A6C3A", "aged"),
    swatch("vgrey", "Dove grey", "#625E56", "aged"),
    swatch("vplum", "Faded plum", "#4E3644", "aged"),
  ],
};

// Swatch id to its style, name, colour and foil (ids are unique across styles).
export const kSwatchIndex = new Map(
  Object.entries(BOOK_SWATCHES).flatMap(([style, list]) => list.map((s) => [s.id, { style, ...s }])),
);

export const kLibraryStyleKey = "tessaline.book-style-default";
export const kBookLookKeyPrefix = "tessaline.book-look.";

// The integer mixer that spreads a 32-bit hash; unsigned result.
export function mixHash(h) {
  let x = h >>> 0;
  x ^= x >>> 16;
  x = Math.imul(x, 0x7feb352d);
  x ^= x >>> 15;
  x = Math.imul(x, 0x846ca68b);
  x ^= x >>> 16;
  return x >>> 0;
}

// What identifies a book for its look: the source file's hash when known
// (the same on every device, whatever the title), else its id.
export function lookSeed(book) {
  return String(book?.source_sha256 || book?.source_hash || book?.id);
}

// Story books are stored as "fiction" (or "comic", read as fiction).
export const isStoryKind = (kind) => kind === "fiction" || kind === "comic" || kind === "story";

// The style a book gets without a choice of its own.
export function automaticStyle(hash, kind, libraryDefault) {
  if (libraryDefault && libraryDefault !== "mixed" && kBookStyles.includes(libraryDefault)) return libraryDefault;
  const r = mixHash(hash) % 100;
  if (isStoryKind(kind)) {
    if (r < 30) return "paperback";
    if (r < 55) return "leather";
    if (r < 75) return "vintage";
    return "classic";
  }
  if (r < 70) return "classic";
  if (r < 88) return "leather";
  return "vintage";
}

export function libraryStyleFrom(text) {
  return BOOK_STYLES.some((s) => s.id === text) ? text : "mixed";
}

// A stored look record, or null when missing or unreadable.
export function parseStoredLook(text) {
  if (typeof text !== "string" || text === "") return null;
  try {
    const value = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

// Resolves a book's look from its stored record. Returns the look and the
// record to store when it must be frozen (null when the stored one holds).
export function resolveLook(book, stored, { kind = "study", libraryDefault = "mixed" } = {}) {
  const hash = hashStr("look:" + lookSeed(book));
  const storedStyle = stored && kBookStyles.includes(stored.style) ? stored.style : null;
  const storedAutomatic = stored ? stored.automatic === true : true;
  let style = storedStyle ?? automaticStyle(hash, kind, libraryDefault);
  const known = stored && typeof stored.swatch === "string" ? kSwatchIndex.get(stored.swatch) : undefined;
  // A study book keeps a cloth binding even when its automatic swatch is paper.
  const clothOverPaper =
    kind === "study" && stored && storedAutomatic && known?.style === "paperback" && (style === "paperback" || style === "classic");
  if (clothOverPaper) style = "classic";
  let entry = known && (known.style === style || clothOverPaper) ? known : null;
  // A frozen automatic swatch was chosen by hash when it was frozen.
  let auto = Boolean(stored) && storedAutomatic;
  if (!entry) {
    const list = BOOK_SWATCHES[style];
    entry = { style, ...list[mixHash((hash ^ 0x9e3779b9) >>> 0) % list.length] };
    auto = true;
  }
  let freeze = null;
  if (!stored || stored.swatch !== entry.id || stored.style !== style) {
    freeze = { style, swatch: entry.id, automatic: stored ? storedAutomatic : true };
    if (stored && typeof stored.changed_at === "string") freeze.changed_at = stored.changed_at;
  }
  const look = { style, swatch: entry.id, name: entry.name, c: entry.c, foil: entry.foil, auto, user: Boolean(stored) && !storedAutomatic };
  return { look, freeze };
}

// The resolved looks of one storage scope, cached per book until the
// library default or any look changes. `key` scopes a storage key,
// `kindOf` names a book's kind ("study", "story", ...).
export class BookLooks {
  #cache = new Map();

  constructor({ storage, key = (k) => k, kindOf = () => "study", now = () => new Date() } = {}) {
    this.storage = storage;
    this.key = key;
    this.kindOf = kindOf;
    this.now = now;
  }

  libraryBookStyle() {
    return libraryStyleFrom(readText(this.storage, this.key(kLibraryStyleKey), null));
  }

  setLibraryBookStyle(style) {
    writeText(this.storage, this.key(kLibraryStyleKey), libraryStyleFrom(style));
    this.#cache.clear();
  }

  bookLookOverride(id) {
    return parseStoredLook(readText(this.storage, this.key(kBookLookKeyPrefix + id), null));
  }

  bookLook(book) {
    if (!book || book.id === undefined || book.id === null) return null;
    const id = String(book.id);
    const cached = this.#cache.get(id);
    if (cached) return cached;
    const { look, freeze } = resolveLook(book, this.bookLookOverride(id), {
      kind: this.kindOf(book),
      libraryDefault: this.libraryBookStyle(),
    });
    if (freeze) writeText(this.storage, this.key(kBookLookKeyPrefix + id), JSON.stringify(freeze));
    this.#cache.set(id, look);
    return look;
  }

  // Stores the learner's choice: {style, swatch} or {automatic: true}.
  setBookLook(id, choice) {
    const record = choice?.automatic
      ? { automatic: true, changed_at: this.now().toISOString() }
      : { style: choice.style, swatch: choice.swatch, automatic: false, changed_at: this.now().toISOString() };
    writeText(this.storage, this.key(kBookLookKeyPrefix + id), JSON.stringify(record));
    this.#cache.clear();
  }

  // The learner's choice of a style: the stored swatch is kept only when it
  // belongs to that style, else the swatch comes from the hash.
  chooseStyle(book, style) {
    const stored = this.bookLookOverride(book.id);
    const kept = stored && kSwatchIndex.get(stored.swatch)?.style === style ? stored.swatch : null;
    const swatchId = kept ?? resolveLook(book, { style, automatic: false }, { kind: this.kindOf(book) }).look.swatch;
    this.setBookLook(book.id, { style, swatch: swatchId });
  }

  forget(id) {
    if (id === undefined) this.#cache.clear();
    else this.#cache.delete(String(id));
  }
}

// --- colours ------------------------------------------------------------------

function channels(hex) {
  const text = String(hex ?? "").replace(/^#/u, "");
  const full = text.length === 3 ? [...text].map((c) => c + c).join("") : text;
  const n = Number.parseInt(full, 16);
  if (!/^[0-9a-f]{6}$/iu.test(full) || Number.isNaN(n)) return [0, 0, 0];
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

// Moves each channel toward white (f > 0) or black (f < 0) by |f| of the way.
export function shade(hex, f) {
  const out = channels(hex).map((v) => Math.round(f >= 0 ? v + (255 - v) * f : v * (1 + f)));
  return `rgb(${out[0]} ${out[1]} ${out[2]})`;
}

export function isLightHex(hex) {
  const [r, g, b] = channels(hex);
  return 0.299 * r + 0.587 * g + 0.114 * b > 150;
}

export function lookColors(look) {
  return { c1: shade(look.c, 0.08), c2: shade(look.c, -0.28), light: isLightHex(look.c) };
}

// --- print ----------------------------------------------------------------------
// The plain print on a cloth (the subject letters, a paperback's publisher
// line, an ink or white title, a cover's words) keeps at least 4.5:1 against
// every colour of the cloth it lies on: the print is the foil's own side,
// light or dark, in the softest colour of that side that reads, else the
// other side's; and the cloth's sheen toward white or shade toward black
// under it is held back as far as the print needs.

const kLightPrints = ["#F4E9D0", "#FBFAF7", "#FFFFFF"];
const kDarkPrints = ["#1F1C18", "#100E0C", "#000000"];
// 4.5:1 with room for the rounding of the colours in between.
const kReadable = 4.6;

function relativeLuminance(colour) {
  const values = String(colour).startsWith("#") ? channels(colour) : (String(colour).match(/\d+/gu) ?? []).map(Number);
  const linear = (v) => {
    const x = v / 255;
    return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(values[0]) + 0.7152 * linear(values[1]) + 0.0722 * linear(values[2]);
}

export function contrast(a, b) {
  const x = relativeLuminance(a);
  const y = relativeLuminance(b);
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

// The print for cloth `base` whose lit part lies `toward.white` of the way to
// white and whose shaded part `toward.black` of the way to black (at most),
// preferring a dark print when `dark`: {print, dark, white, black}, the last
// two being how far the cloth may then go each way.
export function printOn(base, toward, dark) {
  const step = (f) => Math.max(0, Math.round(f * 100 - 1) / 100);
  const sides = dark ? [kDarkPrints, kLightPrints] : [kLightPrints, kDarkPrints];
  for (const prints of sides) {
    let best = null;
    for (const print of prints) {
      if (contrast(print, base) < kReadable) continue;
      let white = toward.white ?? 0;
      let black = toward.black ?? 0;
      while (white > 0 && contrast(print, shade(base, white)) < kReadable) white = step(white);
      while (black > 0 && contrast(print, shade(base, -black)) < kReadable) black = step(black);
      // The print that leaves the cloth most of its sheen and shade, the softest of equals.
      if (!best || white + black > best.white + best.black + 1e-9) best = { print, dark: prints === kDarkPrints, white, black };
    }
    if (best) return best;
  }
  // Every colour reads at 4.58:1 in black or in white.
  const black = contrast("#000000", base) >= contrast("#FFFFFF", base);
  return { print: black ? "#000000" : "#FFFFFF", dark: black, white: 0, black: 0 };
}

// The spine's print: its lit middle lies up to 16 % toward white.
export function spinePrint(look) {
  return printOn(look.c, { white: 0.16 }, look.foil === "ink");
}

// A cover's print: its gradient runs from 8 % toward white to 28 % toward black.
export function coverPrint(look) {
  return printOn(look.c, { white: 0.08, black: 0.28 }, isLightHex(look.c));
}

// The custom properties of a cover's print and of the gradient under it.
export function coverVars(look) {
  const { print, white, black } = coverPrint(look);
  return { "--cover-print": print, "--cover-hi": shade(look.c, white), "--cover-lo": shade(look.c, -black) };
}

// --- spines ---------------------------------------------------------------------

// The custom properties of a spine: colour, its print and the sheen under
// it, texture offset and wear.
export function spineVars(book, look) {
  const wear = hashStr("wear:" + lookSeed(book));
  const { print, white } = spinePrint(look);
  return {
    "--bc": look.c,
    "--bc-hi": shade(look.c, 0.16),
    "--bc-sheen": shade(look.c, white),
    "--print": print,
    "--bc-lo": shade(look.c, -0.45),
    "--tex-x": `${wear % 200}px`,
    "--tex-y": `${(wear >>> 8) % 200}px`,
    "--wear": look.style === "vintage" ? "0.9" : String(((wear >>> 4) % 10) / 22),
  };
}

// The spine's size for its style, from the shelf's size for the book.
export function spineBox(style, w, h) {
  if (style === "paperback") return { w: Math.max(28, Math.round(0.95 * w)), h: Math.round(0.9 * h) };
  if (style === "leather") return { w: Math.round(1.06 * w) + 2, h: Math.round(1.03 * h) };
  return { w: w + 2, h };
}

export const kLeatherBands = [7, 15, 76, 84, 92];

// The small publisher line of a paperback.
export function publisherLine(book, kind) {
  const text = String(book?.category || "").trim() || (isStoryKind(kind) ? "Fiction" : "Study");
  return [...text].slice(0, 14).join("");
}

// Which spine of a shelf row of n styled books leans, or -1 for none.
export function leanIndex(shelfId, n) {
  if (n < 6) return -1;
  return 2 + (hashStr("lean:" + shelfId + ":" + n) % (n - 3));
}

// The fixed spines of the welcome screens' decorative rows.
export const kWelcomeSpines = [
  { title: "Poetry", style: "classic", swatch: "burgundy", h: 168, w: 26 },
  { title: "World History", style: "leather", swatch: "tan", h: 188, w: 34 },
  { title: "Physics", style: "paperback", swatch: "ink", h: 150, w: 24 },
  { title: "Contract Law", style: "classic", swatch: "navy", h: 196, w: 38 },
  { title: "Short Stories", style: "vintage", swatch: "vgreen", h: 160, w: 28 },
  { title: "Anatomy", style: "paperback", swatch: "cream", h: 176, w: 30 },
  { title: "Novels", style: "leather", swatch: "oxblood", h: 182, w: 32 },
];

// The reader's state pill in friendlier words for a few runtime states.
const kPillWords = { "Paused(Narration)": "PAUSED", Ducked: "LISTENING", Resuming: "RESUMING", AwaitingMode: "READY" };
export const statePillWord = (state) => ownValue(kPillWords, state) ?? null;
