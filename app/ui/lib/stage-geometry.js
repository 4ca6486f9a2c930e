// The open-book stage's geometry: the book's size and place in the window,
// its poses (shelf, cover, open, away, zoom) and the easing of its motions.
// Everything here is arithmetic on plain numbers, so it runs under node.

export const kPerspective = 1800;
export const kLiftPx = 46;
export const kZoomScale = 2.3;

const kDefaultDepth = 30;
const kDefaultSpineFont = 36;

export function pageHeight(vh) {
  return Math.round(Math.min(0.85 * vh, Math.max(680, vh - 100)));
}

// The book's box for a window of vw × vh. `spine` is the shelf spine's
// {width, height} (or null); `addons` reserves room for a shelf of add-on
// books on the right in wide windows.
export function measureStage(vw, vh, spine = null, addons = false) {
  const ph = pageHeight(vh);
  let reserve = 0;
  if (addons && vw >= 1100) {
    const natural = Math.round(Math.min(0.74 * ph, (vw - 96) / 2));
    const margin = (vw - 2 * natural) / 2;
    const shelf = Math.min(380, Math.round(0.28 * vw));
    reserve = margin < shelf ? Math.round((shelf - margin) * 1.5) : 0;
  }
  const pw = Math.round(Math.min(0.74 * ph, (vw - 80 - reserve) / 2));
  const left = Math.round((vw - reserve - 2 * pw) / 2);
  const top = Math.round((vh - ph) / 2 + 8);
  const hasSpine = spine && spine.width > 0 && spine.height > 0;
  const ratio = hasSpine ? ph / spine.height : 0;
  const depth = hasSpine ? Math.min(170, Math.max(16, spine.width * ratio)) : kDefaultDepth;
  return {
    vw,
    vh,
    pw,
    ph,
    left,
    top,
    depth,
    reserve,
    ox: left + 1.5 * pw,
    oy: top + ph / 2,
    spineScale: hasSpine ? ratio : 1,
    spineFont: hasSpine ? 13.5 * ratio : kDefaultSpineFont,
  };
}

// The closed book lying exactly over its shelf spine, turned so that only
// the spine faces the eye. `spine` is {cx, cy, h} in window pixels.
export function shelfBookPose(geo, spine, lift = 0) {
  const { vw, vh, pw, ph, depth, ox, oy } = geo;
  const cx = spine.cx;
  const cy = spine.cy - lift;
  const H = spine.h;
  const ry = Math.PI / 2 + Math.atan((vw / 2 - cx) / kPerspective);
  const xx = -Math.cos(ry) * (pw / 2) - Math.sin(ry) * (depth / 2);
  const zz = Math.sin(ry) * (pw / 2) - Math.cos(ry) * (depth / 2);
  const s = (H * kPerspective) / (ph * kPerspective + H * zz);
  const f = kPerspective / (kPerspective - s * zz);
  const tx = vw / 2 + (cx - vw / 2) / f - ox - s * xx;
  const ty = vh / 2 + (cy - vh / 2) / f - oy;
  return { tx, ty, s, ry: (ry * 180) / Math.PI };
}

// The camera zoomed onto `rect` (an element's box) on one of the two pages:
// `onRight` for the contents page, else the inside of the cover. `whole`
// zooms on the page itself.
export function zoomBookPose(geo, rect, onRight, whole = false) {
  const { vw, vh, pw, ph, left, top, ox, oy } = geo;
  const pageLeft = onRight ? left + pw : left;
  const fx = whole || !rect ? 0.5 : (rect.left + Math.min(rect.width, 340) / 2 - pageLeft) / pw;
  const fy = whole || !rect ? 0.5 : (rect.top + rect.height / 2 - top) / ph;
  const px = pageLeft + fx * pw - ox;
  const py = top + fy * ph - oy;
  return { tx: vw / 2 - ox - kZoomScale * px, ty: vh / 2 - oy - kZoomScale * py, s: kZoomScale, ry: 0 };
}

// A whole pose: the book's transform, the wrapper's opacity, the cover's
// angle, how deep the first page sinks, and the scrim's opacity.
export function stagePose(name, geo, extra = {}) {
  const pw = geo.pw;
  switch (name) {
    case "shelf":
      return { book: shelfBookPose(geo, extra.spine, extra.lift ?? 0), opacity: 1, cover: 0, sink: 60, scrim: 0 };
    case "cover":
      return { book: { tx: -pw / 2, ty: 0, s: 1, ry: 0 }, opacity: 1, cover: 0, sink: 60, scrim: 0.94 };
    case "open":
      return { book: { tx: 0, ty: 0, s: 1, ry: 0 }, opacity: 1, cover: -180, sink: 1, scrim: 0.94 };
    case "away":
      return { book: { tx: -pw / 2, ty: 26, s: 0.92, ry: 0 }, opacity: 0, cover: 0, sink: 60, scrim: 0 };
    case "zoom":
      return {
        book: zoomBookPose(geo, extra.rect ?? null, extra.onRight !== false, Boolean(extra.whole)),
        opacity: 0,
        cover: -180,
        sink: 1,
        scrim: 1,
      };
    default:
      throw new Error("unknown pose " + name);
  }
}

const round = (n) => Math.round(n * 1000) / 1000;

export function bookTransform(book, depth) {
  return `translate3d(${round(book.tx)}px, ${round(book.ty)}px, 0px) scale3d(${round(book.s)}, ${round(book.s)}, ${round(book.s)}) rotateY(${round(book.ry)}deg) translateZ(${round(-depth)}px)`;
}

export function coverTransform(angle, depth) {
  return `translateZ(${round(depth)}px) rotateY(${round(angle)}deg)`;
}

export function pageTransform(depth, sink) {
  return `translateZ(${round(depth - sink)}px)`;
}

// cubic-bezier(x1, y1, x2, y2) as a function of time 0..1, solved by
// bisection on x (monotonic for control x in 0..1).
export function cubicBezier(x1, y1, x2, y2) {
  const at = (a, b, t) => 3 * a * t * (1 - t) * (1 - t) + 3 * b * t * t * (1 - t) + t * t * t;
  return (time) => {
    const x = Math.min(1, Math.max(0, time));
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 40; i += 1) {
      const mid = (lo + hi) / 2;
      if (at(x1, x2, mid) < x) lo = mid;
      else hi = mid;
    }
    return at(y1, y2, (lo + hi) / 2);
  };
}

// The book box {left, top, pw, ph} between two boxes at eased progress p.
export function lerpBox(from, to, p) {
  const mix = (a, b) => a + (b - a) * p;
  return { left: mix(from.left, to.left), top: mix(from.top, to.top), pw: mix(from.pw, to.pw), ph: mix(from.ph, to.ph) };
}

// The contents fade out by 45 % of the resize onto the reader's spread.
export function morphContentsOpacity(p) {
  return Math.max(0, 1 - p / 0.45);
}

// How long to wait before the zoom into the book starts.
export function zoomDelay({ reduced, twoPage }) {
  if (reduced) return 0;
  return twoPage ? 120 : 170;
}
