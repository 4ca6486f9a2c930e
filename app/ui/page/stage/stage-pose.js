// Measuring the open-book stage and posing its book: where the shelf spine
// and the stage are, and the moves between the poses.
import {
  bookTransform,
  coverTransform,
  measureStage as stageGeometry,
  pageTransform,
  stagePose,
} from "../../lib/stage-geometry.js";
import { el, $ } from "../base/base.js";
import { bookOf, bs, kEase } from "./book-stage.js";

// --- measuring and posing ----------------------------------------------------------------------

export function findSpine(bookId) {
  if (bookId === null || bookId === undefined) return null;
  const spines = [...document.querySelectorAll(`.spine[data-book-id="${Number(bookId)}"]`)];
  return spines.find((s) => s.getClientRects().length > 0 && s.getBoundingClientRect().height > 0) ?? null;
}

function spineBox(spine) {
  if (!spine) return null;
  const r = spine.getBoundingClientRect();
  if (!(r.width > 0 && r.height > 0)) return null;
  return { cx: r.left + r.width / 2, cy: r.top + r.height / 2, h: r.height, width: r.width, height: r.height };
}

function hasAddons() {
  return Boolean($("detailOverlay")?.classList.contains("has-addons"));
}

export function measureStage(spine = bs.spine) {
  const box = spineBox(spine);
  const geo = stageGeometry(window.innerWidth, window.innerHeight, box, hasAddons());
  bs.geo = geo;
  bs.spineBox = box;
  placeBook({ left: geo.left, top: geo.top, pw: geo.pw, ph: geo.ph });
  const book = $("openBook");
  if (book) {
    book.style.setProperty("--depth", geo.depth + "px");
    book.style.setProperty("--spine-font", geo.spineFont + "px");
  }
  const face = $("obSpine");
  if (face) {
    face.replaceChildren();
    if (spine) {
      const copy = spine.cloneNode(true);
      copy.removeAttribute("id");
      copy.removeAttribute("data-action");
      copy.classList.remove("is-out", "active");
      copy.querySelector(".spine-card")?.remove();
      copy.setAttribute("tabindex", "-1");
      copy.style.transform = `scale(${geo.spineScale})`;
      copy.style.transformOrigin = "0 0";
      face.append(copy);
    } else {
      face.append(el("span", "ob-spine-title", bookOf(bs.bookId)?.title ?? ""));
    }
  }
  return geo;
}

export function placeBook(box) {
  const book = $("openBook");
  if (!book) return;
  book.style.left = box.left + "px";
  book.style.top = box.top + "px";
  book.style.setProperty("--pw", box.pw + "px");
  book.style.setProperty("--ph", box.ph + "px");
}

function parts() {
  return { book: $("openBook"), wrap: $("obPersp"), cover: $("obCover"), page: $("obRight"), scrim: $("bsScrim") };
}

export function poseOf(name, extra) {
  const geo = bs.geo ?? measureStage();
  return stagePose(name, geo, { spine: bs.spineBox, ...extra });
}

function styleOf(pose) {
  const depth = bs.geo?.depth ?? 30;
  return {
    book: { transform: bookTransform(pose.book, depth) },
    wrap: { opacity: String(pose.opacity) },
    cover: { transform: coverTransform(pose.cover, depth) },
    page: { transform: pageTransform(depth, pose.sink) },
    scrim: { opacity: String(pose.scrim) },
  };
}

function markCover(pose) {
  $("obCover")?.classList.toggle("cover-open", pose.cover <= -90);
}

// The spine face and the page edge only show while the book is turned; at
// rest in the open pose the book is drawn flat. Without GPU compositing a
// plane seen edge-on or a resting 3D scene costs whole seconds per frame.
function markShape(pose, moving) {
  const book = $("openBook");
  if (!book) return;
  if (pose.book.ry !== 0) book.classList.add("is-turned");
  else if (!moving) book.classList.remove("is-turned");
  const rest = !moving && pose.cover <= -180 && pose.book.s === 1 && pose.book.tx === 0 && pose.book.ty === 0 && pose.book.ry === 0;
  $("detailOverlay")?.classList.toggle("is-still", rest);
}

// Running animations are frozen where they are: their current values are
// written and they are removed.
export function freeze() {
  for (const anim of bs.anims) {
    try {
      anim.commitStyles();
    } catch {
      // An animation of a removed element has nothing to keep.
    }
    anim.cancel();
  }
  bs.anims = [];
  $("obCover")?.classList.remove("cover-moving");
}

export function setPose(name, extra = {}) {
  freeze();
  const pose = typeof name === "string" ? poseOf(name, extra) : name;
  const targets = parts();
  const styles = styleOf(pose);
  for (const key of Object.keys(styles)) if (targets[key]) Object.assign(targets[key].style, styles[key]);
  markCover(pose);
  markShape(pose, false);
}

// Moves to a pose from wherever the book is now. Options: easing,
// through [{pose, offset}] (intermediate book transforms), opacityHold or
// opacityBy (a fraction), extra (pose details). True when it finished.
export function go(name, ms, options = {}) {
  freeze();
  const pose = typeof name === "string" ? poseOf(name, options.extra ?? {}) : name;
  const targets = parts();
  const styles = styleOf(pose);
  const easing = options.easing ?? kEase;
  const depth = bs.geo?.depth ?? 30;
  const running = [];
  markShape(pose, true);
  if (Array.isArray(options.through) && options.through.some((step) => step.pose === "shelf")) $("openBook")?.classList.add("is-turned");
  for (const key of Object.keys(styles)) {
    const node = targets[key];
    if (!node) continue;
    const prop = Object.keys(styles[key])[0];
    // The written value keeps the transform functions, so a half turn of
    // the cover interpolates as an angle, not as a matrix.
    const from = node.style[prop] || getComputedStyle(node)[prop];
    const to = styles[key][prop];
    let frames = [{ [prop]: from }, { [prop]: to }];
    if (key === "book" && Array.isArray(options.through)) {
      frames = [
        { [prop]: from, offset: 0 },
        ...options.through.map((step) => ({ [prop]: bookTransform(poseOf(step.pose, step.extra ?? {}).book, depth), offset: step.offset })),
        { [prop]: to, offset: 1 },
      ];
    }
    if (key === "wrap" && options.opacityHold !== undefined) {
      frames = [{ opacity: from, offset: 0 }, { opacity: from, offset: options.opacityHold }, { opacity: to, offset: 1 }];
    } else if (key === "wrap" && options.opacityBy !== undefined) {
      frames = [{ opacity: from, offset: 0 }, { opacity: to, offset: options.opacityBy }, { opacity: to, offset: 1 }];
    }
    Object.assign(node.style, styles[key]);
    running.push(node.animate(frames, { duration: Math.max(0, ms), easing, fill: "forwards" }));
  }
  bs.anims = running;
  $("obCover")?.classList.add("cover-moving");
  return Promise.all(running.map((anim) => anim.finished)).then(
    () => {
      if (bs.anims !== running) return false;
      for (const anim of running) anim.cancel();
      bs.anims = [];
      $("obCover")?.classList.remove("cover-moving");
      markCover(pose);
      markShape(pose, false);
      return true;
    },
    () => false,
  );
}

export function fadeStage(to, ms) {
  const stage = $("detailOverlay");
  if (!stage) return Promise.resolve(true);
  freeze();
  const from = getComputedStyle(stage).opacity;
  stage.style.opacity = String(to);
  const anim = stage.animate([{ opacity: from }, { opacity: String(to) }], { duration: ms, easing: "ease", fill: "forwards" });
  bs.anims = [anim];
  return anim.finished.then(
    () => {
      const done = bs.anims.includes(anim);
      anim.cancel();
      if (done) bs.anims = [];
      return done;
    },
    () => false,
  );
}
