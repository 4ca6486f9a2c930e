// The mini player at the bottom of the workspace while a lesson plays with
// the reader closed, and the shimmer that marks a book being prepared.
import { isPreparing, miniTipText, playerView, playerVisible, skeletonText } from "../../lib/mini-player.js";
import { smallestSection } from "../../lib/page-notes.js";
import { readText, writeText } from "../../lib/storage.js";
import { $, el, icon, setText, show, pageState, fire, callGuarded, extend, commands } from "../base/base.js";
import { holdState, holdStart } from "./hold-to-ask.js";
import { updateStoryMusic } from "../account/account.js";
import { updateNowStudying } from "../library/library.js";
import { dismissStage } from "../stage/stage.js";
import { canAskQuestionNow } from "../poll/poll.js";
import { sectionLabel } from "../../lib/library.js";
import { library, modeLabel, narrationStart, openBookStage, studySession } from "../models/models.js";

const kTipKey = "tessaline.mini-tip";
let scheduled = false;
let coverKey = "";
let wasShown = false;
let opening = false;
let readerWasOpen = false;

function shown(id) {
  const node = $(id);
  return Boolean(node && !node.classList.contains("hidden"));
}

function activeBook() {
  return library.books.find((b) => b.id === studySession.bookId) ?? null;
}

function buildPlayer() {
  const bar = $("miniPlayer");
  if (!bar || bar.dataset.built) return bar;
  bar.dataset.built = "1";
  bar.innerHTML = `
    <button id="miniOpen" class="mini-open" type="button" aria-label="Open the reading view at the current spot"><span id="miniCover" class="mini-cover" aria-hidden="true"></span></button>
    <div class="mini-text"><p id="miniSection" class="mini-section"></p><p id="miniCaption" class="mini-caption"></p><p class="mini-meta"><span id="miniStyle" class="eyebrow"></span> <span id="miniHint" class="secondary"></span></p></div>
    <button id="miniPlay" class="btn icon mini-play" type="button"></button>
    <button id="miniMic" class="btn icon mini-mic" type="button" aria-label="Hold to ask a question" title="Hold to ask a question">${icon("mic")}</button>
    <button id="miniClose" class="btn icon ghost mini-close" type="button" aria-label="Stop and close player" title="Stop and close player">${icon("x")}</button>`;
  return bar;
}

export function updatePlayerUi() {
  if (scheduled) return;
  scheduled = true;
  setTimeout(() => {
    scheduled = false;
    drawNow();
  }, 0);
}

function drawNow() {
  drawShimmer();
  const bar = buildPlayer();
  if (!bar) return;
  const book = activeBook();
  const state = studySession.state;
  const visible = playerVisible({
    inLibrary: Boolean(book),
    running: pageState.runtimeReady,
    state,
    readerOpen: shown("visualOverlay"),
    stageOpen: shown("detailOverlay"),
    workspaceVisible: shown("workspace"),
  });
  show(bar, visible);
  document.body.classList.toggle("has-mini", visible);
  document.body.classList.toggle("mini-player-shown", visible);
  if (visible && !wasShown) {
    bar.classList.add("is-entering");
    setTimeout(() => bar.classList.remove("is-entering"), 600);
  }
  wasShown = visible;
  if (!visible || !book) return;
  const key = `${book.id}|${book.title}|${book.category}`;
  if (key !== coverKey) {
    coverKey = key;
    $("miniCover")?.replaceChildren(fire("makeCover", book));
  }
  const section = studySession.page > 0 ? smallestSection(studySession.sections, studySession.page) : null;
  const label = section ? (sectionLabel(section) ?? section.title) : book.title;
  setText("miniSection", label);
  setText("miniStyle", (studySession.mode && modeLabel(studySession.mode)) || "Study");
  const view = playerView({
    state,
    heard: pageState.visualQuestionText,
    answer: pageState.visualAnswerText,
    sentence: studySession.sentence,
    title: book.title,
    keys: pageState.hotkeyKeys,
  });
  bar.dataset.state = view.kind;
  setText("miniCaption", view.caption);
  setText("miniHint", view.hint);
  const play = $("miniPlay");
  if (play) {
    // Redrawn only on a change: replacing the icon under a press loses the click.
    if (play.dataset.icon !== view.playIcon) {
      play.dataset.icon = view.playIcon;
      play.innerHTML = icon(view.playIcon);
    }
    play.setAttribute("aria-label", view.playLabel);
    play.title = view.playLabel;
    play.disabled = !view.playEnabled;
  }
  const mic = $("miniMic");
  if (mic) {
    const listening = view.kind === "listening";
    mic.classList.toggle("is-active", listening);
    const canAsk = Boolean(canAskQuestionNow());
    mic.disabled = !canAsk && !holdState.pressed && !listening;
  }
}

function drawShimmer() {
  const preparing = isPreparing({ activeBook: studySession.bookId, state: studySession.state, pagePreparing: pageState.pagePreparing });
  document.body.classList.toggle("is-generating", preparing);
  let skeleton = $("notesSkeleton");
  if (preparing && !skeleton) {
    const list = $("notesList");
    if (list) {
      skeleton = el("div", "notes-skeleton");
      skeleton.id = "notesSkeleton";
      skeleton.setAttribute("role", "status");
      const text = el("p", "secondary");
      text.id = "notesSkeletonText";
      skeleton.append(text);
      for (let i = 0; i < 3; i += 1) skeleton.append(el("span", "skeleton-line"));
      list.before(skeleton);
    }
  }
  if (skeleton) {
    show(skeleton, preparing);
    if (preparing) {
      const pending = pageState.studyPending;
      setText("notesSkeletonText", skeletonText({ saved: Boolean(pending?.saved), state: studySession.state, stillWriting: Boolean(pending?.stillWriting) }));
    }
  }
  for (const spine of document.querySelectorAll(".spine.is-preparing")) {
    if (!preparing || Number(spine.dataset.bookId) !== studySession.bookId) spine.classList.remove("is-preparing");
  }
  if (preparing && studySession.bookId !== null) {
    for (const spine of document.querySelectorAll(`.spine[data-book-id="${Number(studySession.bookId)}"]`)) spine.classList.add("is-preparing");
  }
}

export function playerOnEvent() {
  updatePlayerUi();
}

export async function openActiveStudyReader() {
  if (opening) return;
  if (studySession.bookId === null) {
    fire("toast", "No book is currently playing.");
    return;
  }
  opening = true;
  try {
    callGuarded(dismissStage);
    await fire("openVisualStudy");
  } catch (error) {
    fire("toast", "Could not open the book: " + String(error?.message ?? error));
  } finally {
    opening = false;
    updatePlayerUi();
  }
}

async function togglePause() {
  try {
    const paused = studySession.state === "Paused(Narration)";
    const state = await (paused ? commands.resume : commands.pause)();
    if (typeof state === "string") fire("showEvent", { State: state });
  } catch (error) {
    fire("toast", String(error));
  }
}

async function stopPlayer() {
  try {
    if (studySession.state !== "Paused(Narration)") await commands.pause();
  } catch (error) {
    fire("toast", String(error));
    return;
  }
  studySession.close();
  updatePlayerUi();
  callGuarded(updateNowStudying);
  callGuarded(updateStoryMusic, studySession.state);
  const now = $("visualButton");
  if (now) show(now, false);
  fire("toast", "Study stopped. Your place is saved in the library.");
}

function readerChanged() {
  const open = shown("visualOverlay");
  if (readerWasOpen && !open) {
    const state = studySession.state;
    const playing = ["Narrating", "Resuming", "Ducked", "Listening", "Answering", "Paused(Narration)"].includes(state);
    if (playing && readText(localStorage, kTipKey, "") !== "1") {
      // The reader may have closed because the lesson ended (its book was
      // deleted): then there is no bar to tap, and the tip waits for a
      // reader closed while the lesson plays on.
      setTimeout(() => {
        if (!shown("miniPlayer") || readText(localStorage, kTipKey, "") === "1") return;
        writeText(localStorage, kTipKey, "1");
        fire("toast", miniTipText(state));
      }, 900);
    }
  }
  readerWasOpen = open;
  updatePlayerUi();
}

export function installMiniPlayer(lifetime) {
  // The stage coming and going and a start still being written change what it shows.
  lifetime.add(openBookStage.on("opened", () => updatePlayerUi()));
  lifetime.add(openBookStage.on("closed", () => updatePlayerUi()));
  lifetime.add(narrationStart.on("stillWriting", () => updatePlayerUi()));
  // Every session event redraws the player, just before the poll's base handler.
  extend("showEvent", "mini player", (inner, event) => {
    callGuarded(playerOnEvent, event);
    return inner(event);
  });
  const bar = buildPlayer();
  if (!bar) return;
  const controls = ["miniPlay", "miniMic", "miniClose"].map((id) => $(id));
  lifetime.listen(controls[0], "click", () => togglePause());
  lifetime.listen(controls[2], "click", () => stopPlayer());
  lifetime.listen(bar, "click", (event) => {
    const target = event.target instanceof Node ? event.target : null;
    if (!target || !bar.contains(target) || controls.some((c) => c && c.contains(target))) return;
    openActiveStudyReader();
  });
  const mic = $("miniMic");
  if (mic) lifetime.listen(mic, "pointerdown", (event) => holdStart(event, mic));
  const observer = new MutationObserver(() => readerChanged());
  for (const id of ["visualOverlay", "detailOverlay", "workspace"]) {
    const node = $(id);
    if (node) observer.observe(node, { attributes: true, attributeFilter: ["class"] });
  }
  lifetime.add?.(() => observer.disconnect());
  readerWasOpen = shown("visualOverlay");
  updatePlayerUi();
}
