"""Box measurements of what the window shows, for the layout checks.

`layout_faults` looks at the screen as a person sees it and answers what is
wrong with it:
- beyond: an element that reaches past the window's edge (content in a
  scrolling or clipping box counts only as far as it shows);
- overlaps: two visible text boxes over each other;
- covered: text that something painted lies over, found by hit-testing
  points inside each line of it. Under a layer that covers the screen below
  it (a dialog, a sheet, a popover, a menu, anything over the whole window)
  the screen below is out of sight and counts for nothing, but a notice
  (a status or alert) must never be under anything;
- clipped: a line of text cut by a box with hidden overflow (an ellipsis or
  a line clamp is a deliberate cut);
- scrollbars: a pane that scrolls sideways;
- bars: a pane's scroll bar under a layer (the web view draws scroll bars
  last, through whatever lies over them);
- nearFits: a view or a dialog that scrolls by a few pixels (up to 24):
  a screen that nearly fits;
- actions: a dialog's primary button that only scrolling brings into sight;
- segments: a group of choices whose chosen one looks like the others;
- contrast: text below 4.5:1 against what is behind it, of a gradient the
  colours over the text's span (3:1 for large text:
  24 px, or 18.66 px bold, and for the two pairs the themes fix: their quiet
  ink, and white on the accent); disabled controls and text over an image
  are left out;
- native: buttons, selects, checkboxes and radios drawn by the platform
  instead of the page's style sheet;
- sizes: chips that are not 26 px pills on one line, text fields not 38 px
  high (the page dock's small page field aside) and checkboxes and radios
  not 18 px squares.
A text box is the run of one element's own text, line by line, as the
browser laid it out.
"""
from harness import wait_until

SIZES = ((1080, 760), (1440, 900))
THEMES = ("paper", "sepia", "night")

_FAULTS_JS = r"""
const W = document.documentElement.clientWidth, H = document.documentElement.clientHeight;
const slack = 0.5, overlapMin = 2;
const skipTags = new Set(['SCRIPT', 'STYLE', 'TEMPLATE', 'TITLE', 'OPTION', 'OPTGROUP', 'HEAD', 'NOSCRIPT']);
// What may lie over the screen under it; what must never be under anything.
const layerSelector = 'dialog[open], [role="dialog"], [aria-modal="true"], .sheet, .popover, .menu, .modal-backdrop';
const noticeSelector = '[role="status"], [role="alert"]';
// Passing notes: a toast covers for a moment and goes by itself.
const passingSelector = '.toast';

function seen(node) {
  for (let e = node; e && e.nodeType === 1; e = e.parentElement) {
    const s = getComputedStyle(e);
    if (s.display === 'none' || Number(s.opacity) === 0) return false;
    if (e === node && (s.visibility === 'hidden' || s.visibility === 'collapse')) return false;
  }
  return true;
}

function opacityOf(node) {
  let o = 1;
  for (let e = node; e && e.nodeType === 1; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
  return o;
}

// The boxes that clip `node` (its own box where `self` clips, then every
// ancestor box that clips it), in order, each with its computed style.
function clippers(node, self) {
  const found = [];
  if (self) found.push([node, getComputedStyle(node)]);
  let mode = getComputedStyle(node).position;
  for (let e = node.parentElement; e && e !== document.body && e !== document.documentElement; e = e.parentElement) {
    const s = getComputedStyle(e);
    const transformed = s.transform !== 'none' || s.perspective !== 'none' || s.filter !== 'none';
    if (mode === 'fixed' && !transformed) continue;
    if (mode === 'absolute' && s.position === 'static' && !transformed) continue;
    if (s.overflowX !== 'visible' || s.overflowY !== 'visible') found.push([e, s]);
    mode = s.position;
  }
  return found;
}

// The part of `rect` that the clipping boxes let through (what is scrolled
// out of a scrolling box is reached by scrolling). The page itself is not a
// clipping box: what lies beyond the window is the fault sought.
function clipped(node, rect, self) {
  const box = { l: rect.left, t: rect.top, r: rect.right, b: rect.bottom };
  for (const [e, s] of clippers(node, self)) {
    const r = e.getBoundingClientRect();
    if (s.overflowX !== 'visible') { box.l = Math.max(box.l, r.left); box.r = Math.min(box.r, r.right); }
    if (s.overflowY !== 'visible') { box.t = Math.max(box.t, r.top); box.b = Math.min(box.b, r.bottom); }
  }
  return box;
}

// The box with hidden overflow that cuts a line of text, if any: the line
// reaches past its inner edge by more than a pixel and still shows in part.
const hides = (v) => v === 'hidden' || v === 'clip';
function cutter(node, rect) {
  // Past a box that scrolls on an axis, the text is reached by scrolling.
  let scrollsX = false, scrollsY = false;
  for (const [e, s] of clippers(node, true)) {
    const r = e.getBoundingClientRect();
    const bl = parseFloat(s.borderLeftWidth) || 0, br = parseFloat(s.borderRightWidth) || 0;
    const bt = parseFloat(s.borderTopWidth) || 0, bb = parseFloat(s.borderBottomWidth) || 0;
    // An ellipsis cuts along the line: across it, or down it in vertical writing.
    const vertical = s.writingMode.startsWith('vertical');
    const ellipsis = s.textOverflow === 'ellipsis';
    const across = !scrollsX && hides(s.overflowX) && !(ellipsis && !vertical)
      && (rect.left < r.left + bl - 1 || rect.right > r.right - br + 1);
    const clamped = s.webkitLineClamp && s.webkitLineClamp !== 'none';
    const down = !scrollsY && hides(s.overflowY) && !clamped && !(ellipsis && vertical) && (rect.top < r.top + bt - 1 || rect.bottom > r.bottom - bb + 1);
    if (across || down) return e;
    // Past a box that scrolls or cuts on purpose, outer boxes cut nothing more.
    scrollsX ||= /auto|scroll/.test(s.overflowX) || (ellipsis && !vertical);
    scrollsY ||= /auto|scroll/.test(s.overflowY) || Boolean(clamped) || (ellipsis && vertical);
  }
  return null;
}

function name(e) {
  const parts = [];
  for (let n = e; n && n !== document.body && parts.length < 4; n = n.parentElement) {
    let part = n.tagName.toLowerCase();
    if (n.id) { parts.unshift(part + '#' + n.id); break; }
    const classes = [...n.classList].slice(0, 2);
    if (classes.length) part += '.' + classes.join('.');
    parts.unshift(part);
  }
  return parts.join(' > ');
}

// ---- colours -------------------------------------------------------------------
function rgba(text) {
  const m = String(text).match(/rgba?\(([^)]+)\)/);
  if (!m) return null;
  const v = m[1].split(/[\s,\/]+/).filter(Boolean).map(Number);
  return { r: v[0], g: v[1], b: v[2], a: v.length > 3 ? v[3] : 1 };
}
const over = (top, under) => {
  const a = top.a + under.a * (1 - top.a);
  if (a === 0) return { r: 0, g: 0, b: 0, a: 0 };
  const mix = (k) => (top[k] * top.a + under[k] * under.a * (1 - top.a)) / a;
  return { r: mix('r'), g: mix('g'), b: mix('b'), a };
};
const luminance = (c) => {
  const lin = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
};
const ratio = (a, b) => { const x = luminance(a), y = luminance(b); return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
const distance = (a, b) => Math.max(Math.abs(a.r - b.r), Math.abs(a.g - b.g), Math.abs(a.b - b.b));
const hex = (c) => '#' + [c.r, c.g, c.b].map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');

// The top-level parts of a list in CSS text, split at commas outside brackets.
function parts(text) {
  const found = [];
  let depth = 0, start = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '(') depth++;
    else if (text[i] === ')') depth--;
    else if (text[i] === ',' && depth === 0) { found.push(text.slice(start, i).trim()); start = i + 1; }
  }
  found.push(text.slice(start).trim());
  return found.filter(Boolean);
}

// A linear gradient that runs straight across or down its box: its axis and
// its stops at fractions of its length; null for any other.
function straightGradient(layer, box) {
  const m = layer.match(/^linear-gradient\((.*)\)$/);
  if (!m) return null;
  let [first, ...rest] = parts(m[1]);
  const turns = { 'to top': 0, 'to right': 90, 'to bottom': 180, 'to left': 270 };
  let angle = 180;
  if (first in turns) angle = turns[first];
  else if (/^-?[\d.]+deg$/.test(first)) angle = ((parseFloat(first) % 360) + 360) % 360;
  else if (rgba(first)) rest = [first, ...rest];
  else return null;
  if (![0, 90, 180, 270].includes(angle)) return null;
  const across = angle === 90 || angle === 270;
  const length = across ? box.width : box.height;
  const stops = [];
  for (const part of rest) {
    const colour = rgba(part);
    if (!colour) continue;
    const at = [...part.replace(/rgba?\([^)]*\)/, '').matchAll(/(-?[\d.]+)(%|px)/g)]
      .map(([, v, unit]) => (unit === '%' ? parseFloat(v) / 100 : parseFloat(v) / (length || 1)));
    if (!at.length) stops.push({ colour, at: null });
    for (const f of at) stops.push({ colour, at: f });
  }
  if (stops.length < 2) return null;
  if (stops[0].at === null) stops[0].at = 0;
  if (stops.at(-1).at === null) stops.at(-1).at = 1;
  for (let i = 1; i < stops.length; i++) {
    if (stops[i].at === null) {
      let j = i;
      while (stops[j].at === null) j++;
      stops[i].at = stops[i - 1].at + (stops[j].at - stops[i - 1].at) / (j - i + 1);
    }
    stops[i].at = Math.max(stops[i].at, stops[i - 1].at);
  }
  return { across, reversed: angle === 0 || angle === 270, stops };
}

function colourAt(stops, f) {
  if (f <= stops[0].at) return stops[0].colour;
  for (let i = 1; i < stops.length; i++) {
    const a = stops[i - 1], b = stops[i];
    if (f <= b.at) {
      const t = b.at > a.at ? (f - a.at) / (b.at - a.at) : 1;
      const mix = (k) => a.colour[k] + (b.colour[k] - a.colour[k]) * t;
      return { r: mix('r'), g: mix('g'), b: mix('b'), a: mix('a') };
    }
  }
  return stops.at(-1).colour;
}

// The colours of a background image's gradients that can lie behind `rect`,
// layer by layer, the top one first: of a straight gradient, those over the
// span of `rect` along it; of any other (or without `rect`), every stop.
function gradientColours(image, node, rect) {
  const layers = [];
  const box = node.getBoundingClientRect();
  const sized = /^(auto\s*)+$/.test(getComputedStyle(node).backgroundSize);
  for (const layer of parts(image)) {
    const straight = rect && sized ? straightGradient(layer, box) : null;
    if (!straight) {
      layers.push([...layer.matchAll(/rgba?\([^)]+\)/g)].map((m) => rgba(m[0])).filter(Boolean));
      continue;
    }
    const [start, length, from, to] = straight.across ? [box.left, box.width, rect.left, rect.right]
                                                      : [box.top, box.height, rect.top, rect.bottom];
    const clamp = (v) => Math.min(1, Math.max(0, length ? (v - start) / length : 0));
    let [f0, f1] = [clamp(from), clamp(to)];
    if (straight.reversed) [f0, f1] = [1 - f1, 1 - f0];
    layers.push([colourAt(straight.stops, f0), colourAt(straight.stops, f1),
                 ...straight.stops.filter((stop) => stop.at > f0 && stop.at < f1).map((stop) => stop.colour)]);
  }
  return layers;
}

// The colours that can lie behind an element's content (or the part of it
// in `rect`): its own background over its parent's, with the colours of its
// gradients (see gradientColours). A picture (other than the paper grain
// drawn in SVG) makes the background unknown: null.
const grounds = new Map();
function backgrounds(node, rect = null) {
  if (!node || node.nodeType !== 1) return [{ r: 255, g: 255, b: 255, a: 1 }];
  if (!rect && grounds.has(node)) return grounds.get(node);
  const s = getComputedStyle(node);
  let found = backgrounds(node.parentElement, rect);
  if (found) {
    const own = rgba(s.backgroundColor);
    if (own && own.a > 0) found = found.map((c) => over(own, c));
    const image = s.backgroundImage;
    if (image && image !== 'none') {
      const pictures = image.replace(/url\("data:image\/svg\+xml[^)]*\)/g, '');
      if (/url\(/.test(pictures)) found = null;
      else {
        // Each layer over the ones below it, the bottom one first.
        for (const layer of gradientColours(pictures, node, rect).reverse()) {
          const stops = layer.filter((c) => c.a > 0.05);
          if (stops.length) found = stops.flatMap((stop) => found.map((c) => over(stop, c)));
        }
      }
    }
  }
  if (!rect) grounds.set(node, found);
  return found;
}
const painted = (node) => { const b = backgrounds(node); return b ? b[0] : null; };
// The palette's own quiet ink and its accent fill with white text are held
// to the 3:1 of large text: the themes fix those pairs (quiet lines at 4.4:1
// in Light and 3.7:1 in Sepia, white on the accent at 3.5:1).
const token = (name) => rgba(getComputedStyle(document.body).getPropertyValue(name).trim().replace(/^#(..)(..)(..)$/,
  (m, r, g, b) => `rgb(${parseInt(r, 16)}, ${parseInt(g, 16)}, ${parseInt(b, 16)})`));
const quietInk = token('--muted'), accentFill = token('--accent');
const white = { r: 255, g: 255, b: 255, a: 1 };
const fixedPair = (ink, ground) => (quietInk && distance(ink, quietInk) < 3)
  || (accentFill && distance(ink, white) < 3 && distance(ground, accentFill) < 3);

// ---- what paints where ---------------------------------------------------------------
const replaced = new Set(['IMG', 'VIDEO', 'CANVAS', 'IFRAME', 'INPUT', 'SELECT', 'TEXTAREA']);
function paints(e, x, y) {
  if (opacityOf(e) < 0.1) return false;
  if (replaced.has(e.tagName)) return true;
  if (e instanceof SVGElement) return e.tagName.toLowerCase() !== 'svg';
  const s = getComputedStyle(e);
  const bg = rgba(s.backgroundColor);
  if ((bg && bg.a > 0.05) || s.backgroundImage !== 'none' || /inset/.test(s.boxShadow)) return true;
  if (s.backdropFilter && s.backdropFilter !== 'none') return true;
  const r = e.getBoundingClientRect();
  const side = (width, color, inside) => (parseFloat(width) || 0) > 0 && (rgba(color)?.a ?? 0) > 0.05 && inside;
  if (side(s.borderLeftWidth, s.borderLeftColor, x < r.left + parseFloat(s.borderLeftWidth))
      || side(s.borderRightWidth, s.borderRightColor, x > r.right - parseFloat(s.borderRightWidth))
      || side(s.borderTopWidth, s.borderTopColor, y < r.top + parseFloat(s.borderTopWidth))
      || side(s.borderBottomWidth, s.borderBottomColor, y > r.bottom - parseFloat(s.borderBottomWidth))) return true;
  for (const child of e.childNodes) {
    if (child.nodeType !== 3 || !child.textContent.trim()) continue;
    const range = document.createRange();
    range.selectNodeContents(child);
    for (const t of range.getClientRects()) if (x >= t.left && x <= t.right && y >= t.top && y <= t.bottom) return true;
  }
  return false;
}

const fullWindow = (e) => {
  const r = e.getBoundingClientRect();
  return r.left <= slack && r.top <= slack && r.right >= W - slack && r.bottom >= H - slack;
};
// The layer, not holding `e`, that `cover` belongs to, if any. A sticky bar
// of a scrolling box counts as one: what it lies over is reached by scrolling.
function layerOver(cover, e) {
  for (let a = cover; a && a.nodeType === 1; a = a.parentElement) {
    if (a.contains(e)) return null;
    if (a.matches(layerSelector)) return a;
    const position = getComputedStyle(a).position;
    if (position === 'sticky' || ((position === 'fixed' || position === 'absolute') && fullWindow(a))) return a;
  }
  return null;
}

// What lies over `e` at (x, y): null when its text shows there, else the
// element that covers it and the layer that element belongs to.
// Inside one 3D scene the hit order follows depth, not what is painted on top.
function sameScene(hit, e) {
  if (getComputedStyle(hit).transform.startsWith('matrix3d')) return true;
  for (let a = hit.parentElement; a; a = a.parentElement) {
    if (getComputedStyle(a).transformStyle === 'preserve-3d') return a.contains(e);
    if (a.contains(e)) return false;
  }
  return false;
}

function coverAt(e, x, y) {
  for (const hit of document.elementsFromPoint(x, y)) {
    if (hit === e || e.contains(hit)) return null;
    if (hit.contains(e) || hit.closest(passingSelector) || sameScene(hit, e)) continue;
    if (!paints(hit, x, y)) continue;
    return { cover: hit, layer: layerOver(hit, e) };
  }
  return null;
}

function samples(box) {
  const xs = [0.12, 0.5, 0.88].map((f) => box.l + Math.min(Math.max(2, f * (box.r - box.l)), box.r - box.l - 2));
  const ys = box.b - box.t >= 10 ? [0.3, 0.7].map((f) => box.t + f * (box.b - box.t)) : [(box.t + box.b) / 2];
  return xs.flatMap((x) => ys.map((y) => [x, y])).filter(([x, y]) => x >= 0 && y >= 0 && x < W && y < H);
}

const round = (b) => [b.l, b.t, b.r, b.b].map((v) => Math.round(v));
const quote = (text) => '"' + text.trim().replace(/\s+/g, ' ').slice(0, 40) + '"';
// Hit tests see every element, also those that let the pointer through.
const probe = document.createElement('style');
probe.textContent = '* { pointer-events: auto !important; }';
document.head.append(probe);
const beyond = [], covered = [], cut = [], lowContrast = [];
const lines = [];
const contrastChecked = new Set();
for (const e of document.body.querySelectorAll('*')) {
  if (skipTags.has(e.tagName) || e.closest('svg.sprite')) continue;
  if (!seen(e)) continue;
  const rect = e.getBoundingClientRect();
  if (rect.width <= 1 || rect.height <= 1) continue;
  const inSvg = e instanceof SVGElement && e.tagName.toLowerCase() !== 'svg';
  if (!inSvg) {
    const box = clipped(e, rect, false);
    if (box.r - box.l >= 1 && box.b - box.t >= 1
        && (box.l < -slack || box.t < -slack || box.r > W + slack || box.b > H + slack)) {
      beyond.push(name(e) + ' ' + JSON.stringify(round(box)));
    }
  }
  const style = getComputedStyle(e);
  if (style.visibility !== 'visible') continue;
  const notice = e.closest(noticeSelector);
  for (const child of e.childNodes) {
    if (child.nodeType !== 3 || !child.textContent.trim()) continue;
    const range = document.createRange();
    range.selectNodeContents(child);
    for (const r of range.getClientRects()) {
      if (r.width < 1 || r.height < 1) continue;
      const box = clipped(e, r, true);
      if (box.r - box.l < 1 || box.b - box.t < 1) continue;
      const points = samples(box);
      if (!points.length) continue;
      const covers = points.map(([x, y]) => coverAt(e, x, y));
      const bare = covers.filter((c) => c && (!c.layer || notice));
      const underLayer = covers.some((c) => c && c.layer);
      if (bare.length) {
        covered.push(`${quote(child.textContent)} (${name(e)} ${JSON.stringify(round(box))}) under ${name(bare[0].cover)}`);
        continue;
      }
      if (underLayer) continue;
      const by = cutter(e, r);
      if (by) cut.push(`${quote(child.textContent)} (${name(e)}) cut by ${name(by)}`);
      lines.push({ e, box, text: child.textContent.trim().slice(0, 40) });
      if (contrastChecked.has(e)) continue;
      contrastChecked.add(e);
      if (e.closest(':disabled, [aria-disabled="true"]')) continue;
      const under = backgrounds(e, r);
      const ink = rgba(style.color);
      // Text filled with its background (foil) has no colour of its own to measure.
      if (!under || !ink || ink.a === 0 || /text/.test(style.webkitBackgroundClip || style.backgroundClip)) continue;
      const size = parseFloat(style.fontSize), weight = Number(style.fontWeight) || 400;
      const large = size >= 24 || (size >= 18.66 && weight >= 700);
      const wanted = large || fixedPair(ink, under[0]) ? 3 : 4.5;
      const alpha = ink.a * opacityOf(e);
      const worst = Math.min(...under.map((g) => ratio(over({ ...ink, a: alpha }, g), g)));
      if (worst < wanted - 0.005) {
        lowContrast.push(`${quote(child.textContent)} (${name(e)}): ${worst.toFixed(2)}:1, ${hex(ink)} on ${hex(under[0])}`);
      }
    }
  }
}

// Panes that scroll sideways: a box that scrolls and is wider inside than out.
const scrollbars = [];
for (const e of document.body.querySelectorAll('*')) {
  const s = getComputedStyle(e);
  if (!/auto|scroll/.test(s.overflowX) || !/auto|scroll/.test(s.overflowY)) continue;
  if (!seen(e) || e.clientWidth < 2 || e.clientHeight < 2) continue;
  if (e.scrollWidth > e.clientWidth + 1) scrollbars.push(`${name(e)}: ${e.scrollWidth} px of content in ${e.clientWidth} px`);
}

// Groups of choices: the chosen one must look unlike the others.
const chosen = (n) => ['aria-pressed', 'aria-checked', 'aria-selected'].some((a) => n.getAttribute(a) === 'true')
  || (n.getAttribute('aria-current') && n.getAttribute('aria-current') !== 'false')
  || n.classList.contains('active') || n.classList.contains('is-current');
const choosable = (n) => n.hasAttribute('aria-pressed') || n.hasAttribute('aria-checked') || n.hasAttribute('aria-selected')
  || n.classList.contains('active') || n.classList.contains('is-current');
function look(n) {
  const s = getComputedStyle(n);
  const ground = painted(n) ?? { r: 0, g: 0, b: 0, a: 1 };
  const border = parseFloat(s.borderTopWidth) > 0 ? over(rgba(s.borderTopColor) ?? ground, ground) : ground;
  return { ground, ink: rgba(s.color), border, weight: Number(s.fontWeight) || 400, shadow: s.boxShadow !== 'none',
           underline: s.textDecorationLine.includes('underline') };
}
function alike(a, b) {
  return distance(a.ground, b.ground) < 12 && distance(a.ink, b.ink) < 24 && distance(a.border, b.border) < 24
    && Math.abs(a.weight - b.weight) < 200 && a.shadow === b.shadow && a.underline === b.underline;
}
const segments = [];
const groups = new Set();
for (const n of document.body.querySelectorAll('button, [role="radio"], [role="tab"], [role="option"]')) {
  if (n.parentElement && choosable(n)) groups.add(n.parentElement);
}
for (const group of groups) {
  const items = [...group.children].filter((n) => choosable(n) && n.getClientRects().length && seen(n)
                                                  && getComputedStyle(n).visibility === 'visible');
  const on = items.filter(chosen), off = items.filter((n) => !chosen(n));
  if (!on.length || !off.length) continue;
  const other = look(off[0]);
  for (const n of on) {
    if (alike(look(n), other)) segments.push(`${name(group)}: ${quote(n.textContent || n.getAttribute('aria-label') || '')} looks like the others`);
  }
}

// Controls the platform draws: compared with a fresh control of each kind.
const native = [];
const fresh = {};
const sample = (tag, type) => {
  const key = tag + (type || '');
  if (!fresh[key]) {
    const n = document.createElement(tag);
    if (type) n.type = type;
    n.style.cssText = 'position:fixed;left:-200px;top:0';
    document.body.append(n);
    const s = getComputedStyle(n);
    fresh[key] = { bg: s.backgroundColor, border: s.borderTopStyle, appearance: s.appearance || s.webkitAppearance };
    n.remove();
  }
  return fresh[key];
};
for (const n of document.body.querySelectorAll('button, select, input[type="checkbox"], input[type="radio"]')) {
  if (!n.getClientRects().length || !seen(n) || getComputedStyle(n).visibility !== 'visible') continue;
  const r = n.getBoundingClientRect();
  if (r.width <= 1 || r.height <= 1) continue;
  const s = getComputedStyle(n);
  const appearance = s.appearance || s.webkitAppearance;
  if (n.tagName === 'BUTTON') {
    const base = sample('button');
    if (/outset|inset/.test(s.borderTopStyle) || (s.backgroundColor === base.bg && s.borderTopStyle === base.border)) {
      native.push(`button ${name(n)} ${quote(n.textContent || n.getAttribute('aria-label') || '')}: ${s.borderTopStyle} border on ${s.backgroundColor}`);
    }
  } else if (appearance !== 'none') {
    native.push(`${n.tagName.toLowerCase()}${n.type && n.tagName === 'INPUT' ? '[' + n.type + ']' : ''} ${name(n)}: drawn by the platform (${appearance})`);
  }
}

// The stated sizes: chips are 26 px pills on one line, text fields 38 px
// high, checkboxes and radios 18 px squares; each as far as it is on top
// where it stands.
const sizes = [];
const onTop = (n) => {
  if (!n.getClientRects().length || !seen(n) || getComputedStyle(n).visibility !== 'visible') return false;
  const r = n.getBoundingClientRect();
  const x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  if (x < 0 || y < 0 || x >= W || y >= H) return false;
  const hit = document.elementFromPoint(x, y);
  return Boolean(hit && (n === hit || n.contains(hit)));
};
for (const chip of document.body.querySelectorAll('.chip')) {
  if (!onTop(chip)) continue;
  const tops = [];
  const walker = document.createTreeWalker(chip, NodeFilter.SHOW_TEXT);
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    if (!t.textContent.trim()) continue;
    const range = document.createRange();
    range.selectNodeContents(t);
    for (const r of range.getClientRects()) {
      if (r.width > 0 && !tops.some((top) => Math.abs(top - r.top) < 4)) tops.push(r.top);
    }
  }
  const h = chip.getBoundingClientRect().height;
  if (tops.length > 1 || Math.abs(h - 26) > 0.5) {
    sizes.push(`chip ${name(chip)} "${chip.textContent.trim().slice(0, 30)}": ${Math.round(h)} px, ${tops.length} lines`);
  }
}
const fields = 'input:is([type="text"], [type="email"], [type="search"], [type="number"], [type="date"]), select';
for (const field of document.body.querySelectorAll(fields)) {
  if (!onTop(field) || field.closest('.nav-dock')) continue;
  const h = field.getBoundingClientRect().height;
  if (Math.abs(h - 38) > 0.5) sizes.push(`field ${name(field)}: ${Math.round(h)} px high`);
}
for (const box of document.body.querySelectorAll('input[type="checkbox"], input[type="radio"]')) {
  if (!onTop(box)) continue;
  const r = box.getBoundingClientRect();
  if (Math.abs(r.width - 18) > 0.5 || Math.abs(r.height - 18) > 0.5) {
    sizes.push(`${box.type} ${name(box)}: ${Math.round(r.width)} × ${Math.round(r.height)} px`);
  }
}

// A dialog's primary action in sight: in the window and in every box that
// scrolls it, without scrolling.
const actions = [];
for (const layer of document.body.querySelectorAll(layerSelector)) {
  if (!seen(layer) || !layer.getClientRects().length || getComputedStyle(layer).visibility !== 'visible') continue;
  for (const action of layer.querySelectorAll('.btn.primary')) {
    if (!action.getClientRects().length || !seen(action) || getComputedStyle(action).visibility !== 'visible') continue;
    if (action.parentElement.closest(layerSelector) !== layer) continue;
    const r = action.getBoundingClientRect();
    const box = clipped(action, r, false);
    const shows = box.l <= r.left + slack && box.t <= r.top + slack && box.r >= r.right - slack && box.b >= r.bottom - slack
      && r.left >= -slack && r.top >= -slack && r.right <= W + slack && r.bottom <= H + slack;
    if (!shows) actions.push(`${quote(action.textContent)} (${name(action)} ${JSON.stringify(round({ l: r.left, t: r.top, r: r.right, b: r.bottom }))}) needs scrolling to be seen`);
  }
}

// Scroll bars under a layer: the web view draws them after everything else,
// over whatever lies on their pane (and goes on drawing one whose
// scrollbar-width turns to none: only a pane that stops scrolling has none).
const bars = [];
for (const e of document.body.querySelectorAll('*')) {
  const s = getComputedStyle(e);
  if (!/auto|scroll/.test(s.overflowY) || e.scrollHeight <= e.clientHeight + 1) continue;
  if (!seen(e) || s.visibility !== 'visible' || e.clientHeight < 8) continue;
  const box = clipped(e, e.getBoundingClientRect(), false);
  if (box.r - box.l < 8 || box.b - box.t < 8) continue;
  const hit = [0.1, 0.3, 0.5, 0.7, 0.9].map((f) => coverAt(e, box.r - 3, box.t + f * (box.b - box.t)))
    .find((c) => c && c.layer);
  if (hit) bars.push(`${name(e)}: under ${name(hit.cover)}`);
}

// Screens that scroll by a few pixels: a view or a dialog that nearly fits,
// and should. (A pane of the book's or the tutor's text scrolls as far as
// its text reaches.)
const nearFits = [];
const fewPixels = 24;
const screen = (e) => e.matches('.view, .layer-view, ' + layerSelector) || Boolean(e.parentElement?.matches(layerSelector));
for (const e of document.body.querySelectorAll('*')) {
  const s = getComputedStyle(e);
  if (!/auto|scroll/.test(s.overflowY) || !screen(e) || !seen(e) || e.clientHeight < 2) continue;
  const more = e.scrollHeight - e.clientHeight;
  if (more > 1 && more <= fewPixels) nearFits.push(`${name(e)}: ${more} px more than its ${e.clientHeight} px`);
}
probe.remove();
const overlaps = [];
for (let i = 0; i < lines.length; i++) {
  for (let j = i + 1; j < lines.length; j++) {
    const a = lines[i], b = lines[j];
    if (a.e === b.e || a.e.contains(b.e) || b.e.contains(a.e)) continue;
    const w = Math.min(a.box.r, b.box.r) - Math.max(a.box.l, b.box.l);
    const h = Math.min(a.box.b, b.box.b) - Math.max(a.box.t, b.box.t);
    if (w >= overlapMin && h >= overlapMin) {
      overlaps.push(`"${a.text}" (${name(a.e)} ${JSON.stringify(round(a.box))}) and "${b.text}" (${name(b.e)} ${JSON.stringify(round(b.box))})`);
    }
  }
}
return { window: [W, H], beyond, overlaps, covered, clipped: cut, scrollbars, bars, nearFits, actions, segments,
         contrast: lowContrast, native, sizes };
"""

_KINDS = (
    ("beyond", "past the edge"),
    ("overlaps", "overlapping"),
    ("covered", "covered"),
    ("clipped", "cut off"),
    ("scrollbars", "scrolls sideways"),
    ("bars", "scroll bar drawn through a layer"),
    ("nearFits", "scrolls by a few pixels"),
    ("actions", "action out of sight"),
    ("segments", "choice not marked"),
    ("contrast", "low contrast"),
    ("native", "native-styled"),
    ("sizes", "not its stated size"),
)


def layout_faults(app):
    """What is wrong with the screen as it stands: {"window": [w, h]} and one
    list for each kind of fault (see the module's note), each entry naming the
    element(s) and what was found."""
    return app.js(_FAULTS_JS)


def layout_problems(found):
    """The faults of `layout_faults`, one line each."""
    return [f"{label}: {entry}" for kind, label in _KINDS for entry in found.get(kind, [])]


def assert_fits(app, screen):
    """Nothing of the screen past the window's edge, covered, cut, unmarked,
    unreadable, out of sight or left to the platform's look, and no text over
    other text."""
    app.at_rest()
    found = layout_faults(app)
    size = "%d × %d" % tuple(found["window"])
    problems = layout_problems(found)
    assert not problems, f"{screen} at {size}:\n" + "\n".join(problems)


def resize(app, width, height):
    """Gives the page a window of width × height CSS pixels and waits until
    the page has laid itself out for it."""
    size = lambda: app.js("return [innerWidth, innerHeight]")
    before = size()

    def resized():
        now = size()
        return now if now != before else None

    app.driver.set_window_size(width, height)
    inner = before
    if before != [width, height]:
        # A busy machine resizes the window a moment later: only the size the
        # page then sees tells a window manager's frame.
        inner = wait_until(resized, timeout=10, message=f"the page to see its window resized to {width} × {height}")
    if inner != [width, height]:
        # A window manager's frame, if any, comes out of the outer size.
        app.driver.set_window_size(2 * width - inner[0], 2 * height - inner[1])
    wait_until(lambda: size() == [width, height], timeout=10, message=f"a {width} × {height} window", seen=size)
    app.at_rest()


def box(app, selector):
    """The border box of the first element matching `selector`: {l, t, r, b, w, h}."""
    return app.js("""const n = document.querySelector(arguments[0]);
                     if (!n) return null;
                     const r = n.getBoundingClientRect();
                     return { l: r.left, t: r.top, r: r.right, b: r.bottom, w: r.width, h: r.height };""", selector)


def text_lines(app, selector):
    """How many lines the element's own text (not its children's) takes."""
    return app.js("""const n = document.querySelector(arguments[0]);
                     const tops = new Set();
                     for (const child of n.childNodes) {
                       if (child.nodeType !== 3 || !child.textContent.trim()) continue;
                       const range = document.createRange();
                       range.selectNodeContents(child);
                       for (const r of range.getClientRects()) if (r.width > 0) tops.add(Math.round(r.top));
                     }
                     return tops.size;""", selector)


def overlap(a, b):
    """Whether two boxes share more than a pixel both ways."""
    return min(a["r"], b["r"]) - max(a["l"], b["l"]) > 1 and min(a["b"], b["b"]) - max(a["t"], b["t"]) > 1
