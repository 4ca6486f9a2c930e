// The account card (who is signed in, the picture, sign in or log out), the
// narration speed and volume, and the quiet music loop of story books that
// the page renders itself.
import {
  accountTexts,
  autoStartMusic,
  avatarLetter,
  avatarUrl,
  clampVolume,
  displayName,
  kSpeeds,
  musicOn,
  speedLabel,
  storedSpeedValue,
} from "../../lib/account-card.js";
import { readText, writeText } from "../../lib/storage.js";
import { renderMusicLoop } from "./story-music.js";
import { $, el, icon, setText, show, pageState, fire, callGuarded, accountDataKey, commands } from "../base/base.js";
import { renderDevices } from "./devices.js";
import { auth, authConfigured } from "./auth.js";
import { guessTypeFromMeta } from "../../lib/book-types.js";
import { bookType, library, studySession } from "../models/models.js";

const kGlideSeconds = 0.12;
const kMusicLevel = 0.3;

let lifetime = null;
const music = { context: null, gain: null, starting: null, target: null };

const scoped = (key) => accountDataKey(key);

function authUser() {
  return auth.session ? auth.session.user ?? null : null;
}

function backendConfigured() {
  return Boolean(authConfigured());
}

export function installAccountCard(pageLifetime) {
  lifetime = pageLifetime;
  lifetime.add(studySession.on("changed", ({ what }) => (what === "state" ? updateStoryMusic() : undefined)));
  buildSpeedControls();
  const volume = $("readerVolume");
  if (volume) lifetime.listen(volume, "input", () => applyVolume(volume.value));
  for (const id of ["readerMusic", "miniMusic"]) {
    const button = $(id);
    if (button) lifetime.listen(button, "click", () => toggleStoryMusic(false));
  }
  renderAccount();
  applySpeed(storedSpeed(), false);
}

// --- the account card -------------------------------------------------------------

export function renderAccount() {
  const user = authUser();
  const stored = readText(localStorage, "tessaline.display-name." + (user ? user.id : "local"), "");
  const name = displayName(stored, user);
  setText("profileName", name);
  setText("profileMenuName", name);
  const logout = $("profileLogout");
  if (logout) logout.disabled = !(user || pageState.savedKeyPresent);
  const texts = accountTexts({ user, configured: backendConfigured(), name });
  setText("acctName", texts.name);
  setText("acctEmail", texts.email);
  const action = $("acctAction");
  if (action) {
    action.textContent = texts.action;
    action.disabled = texts.actionDisabled;
  }
  const picture = user ? avatarUrl(user) : "";
  const small = $("profileAvatar");
  if (small) {
    small.replaceChildren();
    if (picture) small.append(pictureNode(picture));
    else small.innerHTML = icon("lock");
  }
  const big = $("acctAvatar");
  if (big) {
    big.replaceChildren();
    big.append(picture ? pictureNode(picture) : el("span", "avatar-letter", avatarLetter(user ? name : "")));
  }
  callGuarded(renderDevices);
}

function pictureNode(url) {
  const image = el("img", "avatar-img");
  image.alt = "";
  image.referrerPolicy = "no-referrer";
  image.src = url;
  return image;
}

// --- speed and volume ---------------------------------------------------------------

function storedSpeed() {
  return storedSpeedValue(readText(localStorage, scoped("tessaline.speed"), ""));
}

function buildSpeedControls() {
  const seg = $("speedSeg");
  if (seg && !seg.childElementCount) {
    for (const speed of kSpeeds) {
      const button = el("button", "seg", speedLabel(speed));
      button.type = "button";
      button.dataset.speed = String(speed);
      button.setAttribute("aria-pressed", "false");
      seg.append(button);
    }
    lifetime.listen(seg, "click", (event) => {
      const button = event.target instanceof Element ? event.target.closest("[data-speed]") : null;
      if (button) applySpeed(Number(button.dataset.speed), true);
    });
  }
  for (const id of ["readerSpeed", "miniSpeed"]) {
    const select = $(id);
    if (!select) continue;
    if (!select.options.length) {
      for (const speed of kSpeeds) {
        const option = el("option", null, speedLabel(speed));
        option.value = String(speed);
        select.append(option);
      }
    }
    lifetime.listen(select, "change", () => applySpeed(Number(select.value), true));
  }
}

export async function applySpeed(speed, announce) {
  const value = storedSpeedValue(String(speed));
  for (const button of document.querySelectorAll("#speedSeg [data-speed]")) {
    const on = Number(button.dataset.speed) === value;
    button.classList.toggle("on", on);
    button.setAttribute("aria-pressed", String(on));
  }
  for (const id of ["readerSpeed", "miniSpeed"]) {
    const select = $(id);
    if (select) select.value = String(value);
  }
  writeText(localStorage, scoped("tessaline.speed"), String(value));
  if (!pageState.runtimeReady) return;
  try {
    await commands.setSpeed({ speed: value });
    setText("speedNote", value === 1 ? "" : "Playback speed also changes voice pitch.");
    if (announce) fire("toast", `Narration speed ${value}×.`);
  } catch (error) {
    setText("speedNote", `Could not change playback speed: ${error}`);
  }
}

export async function applyVolume(value) {
  const volume = clampVolume(value);
  const slider = $("readerVolume");
  if (slider) slider.value = String(volume);
  writeText(localStorage, scoped("tessaline.volume"), String(volume));
  if (!pageState.runtimeReady) return;
  try {
    await commands.setVolume({ volume: volume / 100 });
  } catch (error) {
    fire("toast", String(error));
  }
}

// --- story music ------------------------------------------------------------------

function bookFacts(bookId) {
  const book = library.books.find((b) => b.id === bookId) ?? { id: bookId };
  const kind = bookType(book) ?? "study";
  const meta = guessTypeFromMeta(book);
  return {
    kind,
    userChoseKind: readText(localStorage, scoped(`tessaline.book-type.${bookId}.user`), "") === "1",
    category: book.category ?? "",
    metaKind: meta && typeof meta === "object" ? meta.type ?? meta.kind : meta,
  };
}

function musicChoice(bookId) {
  return readText(localStorage, scoped("tessaline.story-music." + bookId), null);
}

function studiedBook() {
  return studySession.bookId ?? null;
}

export function isMusicOn(bookId) {
  return bookId !== null && musicOn(musicChoice(bookId), bookFacts(bookId));
}

export function updateStoryMusic() {
  const bookId = studiedBook();
  const visible = bookId !== null && bookFacts(bookId).kind !== "interview";
  const on = visible && isMusicOn(bookId);
  for (const id of ["readerMusic", "miniMusic"]) {
    const button = $(id);
    if (!button) continue;
    show(button, visible);
    if (button.getAttribute("aria-pressed") !== String(on)) button.setAttribute("aria-pressed", String(on));
    setText(button, on ? "Music on" : "Start music");
  }
  if (music.gain && music.context) {
    const target = on && studySession.state === "Narrating" ? kMusicLevel : 0;
    // Every state report of the poll comes here; a glide scheduled on each
    // would pile up on the gain's timeline, so only a new level gets one.
    if (target !== music.target) {
      music.target = target;
      music.gain.gain.setTargetAtTime(target, music.context.currentTime, kGlideSeconds);
    }
  }
}

export function maybeAutoStartMusic(bookId, storytelling) {
  if (bookId === null || bookId === undefined || music.context) return;
  if (!autoStartMusic(musicChoice(bookId), bookFacts(bookId), storytelling)) return;
  // Music that cannot start by itself stays off; its button still offers it.
  startStoryMusic().catch(() => {});
}

export function toggleStoryMusic(forceOn) {
  const bookId = studiedBook();
  if (bookId === null) return;
  const on = forceOn ? true : !isMusicOn(bookId);
  writeText(localStorage, scoped("tessaline.story-music." + bookId), on ? "1" : "0");
  updateStoryMusic();
  if (on) startStoryMusic().catch((error) => console.warn("Story music:", error));
}

export function startStoryMusic() {
  if (music.context) return Promise.resolve(music.context.resume());
  if (music.starting) return music.starting;
  music.starting = (async () => {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) throw new Error("This device does not support local background audio.");
    const context = new Context();
    const buffer = await renderMusicLoop(context.sampleRate);
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.loop = true;
    const gain = context.createGain();
    gain.gain.value = 0;
    source.connect(gain);
    gain.connect(context.destination);
    source.start();
    music.context = context;
    music.gain = gain;
    music.target = null;
    music.buffer = buffer;
    await context.resume();
    updateStoryMusic();
    return context;
  })().finally(() => {
    music.starting = null;
  });
  return music.starting;
}

// What the checks of the web view read: the loop's length and rate once it plays.
export function storyMusicState() {
  if (!music.buffer || !music.context) return null;
  return {
    length: music.buffer.length,
    sampleRate: music.buffer.sampleRate,
    channels: music.buffer.numberOfChannels,
    state: music.context.state,
    level: music.gain.gain.value,
  };
}
