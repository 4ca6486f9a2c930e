"""Box measurements of what the window shows, for the layout checks.

`layout_faults` looks at every element the learner can see and answers what
is wrong with the screen as found: an element that reaches past the window's
edge (content clipped by a scrolling or clipping box counts only as far as
it shows), and two text boxes that overlap. A text box is the run of one
element's own text, line by line, as the browser laid it out; text under an
overlay, clipped away or invisible is left out, and so is text inside the
other element's box (a label's own inline children). It also names chips
that are not 26 px pills on one line and text fields not 38 px high (the
page dock's small page field aside).
"""
from harness import wait_until

SIZES = ((1080, 760), (1440, 900))

_FAULTS_JS = r"""
const W = document.documentElement.clientWidth, H = document.documentElement.clientHeight;
const slack = 0.5, overlapMin = 2;
const skipTags = new Set(['SCRIPT', 'STYLE', 'TEMPLATE', 'TITLE', 'OPTION', 'OPTGROUP', 'HEAD', 'NOSCRIPT']);

function seen(node) {
  for (let e = node; e && e.nodeType === 1; e = e.parentElement) {
    const s = getComputedStyle(e);
    if (s.display === 'none' || Number(s.opacity) === 0) return false;
    if (e === node && (s.visibility === 'hidden' || s.visibility === 'collapse')) return false;
  }
  return true;
}

// The part of `rect` that the element's clipping boxes let through: its own
// box where `self` clips, then every ancestor box that clips it (what is
// scrolled out of a scrolling box is reached by scrolling). The page itself
// is not a clipping box: what lies beyond the window is the fault sought.
function clipped(node, rect, self) {
  const box = { l: rect.left, t: rect.top, r: rect.right, b: rect.bottom };
  const cut = (e, s) => {
    const r = e.getBoundingClientRect();
    if (s.overflowX !== 'visible') { box.l = Math.max(box.l, r.left); box.r = Math.min(box.r, r.right); }
    if (s.overflowY !== 'visible') { box.t = Math.max(box.t, r.top); box.b = Math.min(box.b, r.bottom); }
  };
  if (self) cut(node, getComputedStyle(node));
  let mode = getComputedStyle(node).position;
  for (let e = node.parentElement; e && e !== document.body && e !== document.documentElement; e = e.parentElement) {
    const s = getComputedStyle(e);
    const transformed = s.transform !== 'none' || s.perspective !== 'none' || s.filter !== 'none';
    if (mode === 'fixed' && !transformed) continue;
    if (mode === 'absolute' && s.position === 'static' && !transformed) continue;
    cut(e, s);
    mode = s.position;
  }
  return box;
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

const round = (b) => [b.l, b.t, b.r, b.b].map((v) => Math.round(v));
// Hit tests see every element, also those that let the pointer through.
const probe = document.createElement('style');
probe.textContent = '* { pointer-events: auto !important; }';
document.head.append(probe);
const beyond = [];
const lines = [];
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
  for (const child of e.childNodes) {
    if (child.nodeType !== 3 || !child.textContent.trim()) continue;
    const range = document.createRange();
    range.selectNodeContents(child);
    for (const r of range.getClientRects()) {
      const box = clipped(e, r, true);
      if (box.r - box.l < 1 || box.b - box.t < 1) continue;
      const x = (box.l + box.r) / 2, y = (box.t + box.b) / 2;
      if (x < 0 || y < 0 || x >= W || y >= H) continue;
      const hit = document.elementFromPoint(x, y);
      if (!hit || !(e === hit || e.contains(hit))) continue;
      lines.push({ e, box, text: child.textContent.trim().slice(0, 40) });
    }
  }
}
// The stated sizes: chips are 26 px pills on one line, text fields 38 px
// high; each as far as it is on top where it stands.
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
return { window: [W, H], beyond, overlaps, sizes };
"""


def layout_faults(app):
    """What is wrong with the screen as it stands: {"window": [w, h],
    "beyond": [...], "overlaps": [...], "sizes": [...]}, each entry naming the
    element(s) and their boxes."""
    return app.js(_FAULTS_JS)


def layout_problems(found):
    """The faults of `layout_faults`, one line each."""
    return ([f"past the edge: {b}" for b in found["beyond"]] + [f"overlapping: {o}" for o in found["overlaps"]]
            + [f"not its stated size: {s}" for s in found["sizes"]])


def assert_fits(app, screen):
    """Nothing of the screen past the window's edge, no text over other text."""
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
