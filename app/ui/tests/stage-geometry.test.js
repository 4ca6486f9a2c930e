import { test } from "node:test";
import assert from "node:assert/strict";
import {
  cubicBezier,
  kPerspective,
  lerpBox,
  measureStage,
  morphContentsOpacity,
  pageHeight,
  shelfBookPose,
  stagePose,
  zoomBookPose,
  zoomDelay,
} from "../lib/stage-geometry.js";

test("page height, width and place follow the window", () => {
  for (const [vh, ph] of [[1000, 850], [700, 595], [600, 510], [1200, 1020], [800, 680]]) assert.equal(pageHeight(vh), ph, `vh ${vh}`);
  const geo = measureStage(1400, 1000, null);
  assert.equal(geo.ph, 850);
  assert.equal(geo.pw, Math.round(Math.min(0.74 * 850, (1400 - 80) / 2)));
  assert.equal(geo.left, Math.round((1400 - 2 * geo.pw) / 2));
  assert.equal(geo.top, Math.round((1000 - 850) / 2 + 8));
  assert.equal(geo.ox, geo.left + 1.5 * geo.pw);
  assert.equal(geo.oy, geo.top + 425);
  assert.equal(geo.depth, 30);
  assert.equal(geo.spineFont, 36);
  // A narrow window narrows the pages, never the height.
  const narrow = measureStage(900, 1000, null);
  assert.equal(narrow.pw, 410);
  assert.equal(narrow.ph, 850);
});

test("the spine sets the thickness within 16 to 170 px and scales the spine font", () => {
  const geo = measureStage(1400, 1000, { width: 40, height: 200 });
  assert.equal(geo.depth, 40 * 850 / 200);
  assert.equal(geo.spineFont, 13.5 * 850 / 200);
  assert.equal(measureStage(1400, 1000, { width: 2, height: 200 }).depth, 16);
  assert.equal(measureStage(1400, 1000, { width: 60, height: 200 }).depth, 170);
});

test("add-on books reserve room on the right only in wide windows", () => {
  const plain = measureStage(1400, 1000, null, false);
  const withShelf = measureStage(1400, 1000, null, true);
  const natural = Math.round(Math.min(0.74 * 850, (1400 - 96) / 2));
  const margin = (1400 - 2 * natural) / 2;
  const shelf = Math.min(380, Math.round(0.28 * 1400));
  assert.equal(withShelf.reserve, Math.round((shelf - margin) * 1.5));
  assert.ok(withShelf.left < plain.left);
  assert.equal(measureStage(1000, 1000, null, true).reserve, 0);
});

// Projects a point of the book (relative to its pivot) under the pose's
// transform and the window-centred perspective.
function project(geo, pose, x, z) {
  const r = (pose.ry * Math.PI) / 180;
  const X = Math.cos(r) * x + Math.sin(r) * z;
  const Z = -Math.sin(r) * x + Math.cos(r) * z;
  const wx = geo.ox + pose.tx + pose.s * X;
  const wz = pose.s * Z;
  const f = kPerspective / (kPerspective - wz);
  return geo.vw / 2 + (wx - geo.vw / 2) * f;
}

test("the shelf pose lays the closed book over its spine, spine to the eye", () => {
  const geo = measureStage(1400, 1000, { width: 30, height: 220 });
  const spine = { cx: 300, cy: 700, h: 220 };
  const pose = shelfBookPose(geo, spine);
  assert.ok(Math.abs(pose.ry - (90 + Math.atan(400 / 1800) * 180 / Math.PI)) < 1e-9, "turned past 90° for a spine left of centre");
  // The spine's centre lands on the shelf spine's centre.
  const x = project(geo, pose, -geo.pw / 2, -geo.depth / 2);
  assert.ok(Math.abs(x - spine.cx) < 0.5, `spine centre at ${x}`);
  // A spine right of the centre turns the other way.
  assert.ok(shelfBookPose(geo, { cx: 1100, cy: 700, h: 220 }).ry < 90);
  // Lifting moves the book up by (about) the lift.
  const lifted = shelfBookPose(geo, spine, 46);
  assert.ok(lifted.ty < pose.ty - 40);
});

test("poses: cover, open, away and zoom", () => {
  const geo = measureStage(1400, 1000, null);
  assert.deepEqual(stagePose("cover", geo), { book: { tx: -geo.pw / 2, ty: 0, s: 1, ry: 0 }, opacity: 1, cover: 0, sink: 60, scrim: 0.94 });
  assert.deepEqual(stagePose("open", geo), { book: { tx: 0, ty: 0, s: 1, ry: 0 }, opacity: 1, cover: -180, sink: 1, scrim: 0.94 });
  assert.deepEqual(stagePose("away", geo), { book: { tx: -geo.pw / 2, ty: 26, s: 0.92, ry: 0 }, opacity: 0, cover: 0, sink: 60, scrim: 0 });
  // Zooming on the right page itself centres the page's middle.
  const whole = zoomBookPose(geo, null, true, true);
  const px = geo.left + geo.pw + 0.5 * geo.pw - geo.ox;
  assert.equal(px, 0);
  assert.deepEqual(whole, { tx: geo.vw / 2 - geo.ox, ty: geo.vh / 2 - geo.oy, s: 2.3, ry: 0 });
  // A row on the right page: its middle (width capped at 340) comes to the window's centre.
  const rect = { left: geo.left + geo.pw + 40, top: geo.top + 200, width: 500, height: 30 };
  const zoom = stagePose("zoom", geo, { rect, onRight: true });
  const cx = geo.ox + zoom.book.tx + 2.3 * (rect.left + 170 - geo.ox);
  const cy = geo.oy + zoom.book.ty + 2.3 * (rect.top + 15 - geo.oy);
  assert.ok(Math.abs(cx - geo.vw / 2) < 1e-6 && Math.abs(cy - geo.vh / 2) < 1e-6);
  assert.equal(zoom.opacity, 0);
  assert.equal(zoom.scrim, 1);
});

test("easing, the resize morph and the zoom delay", () => {
  const linear = cubicBezier(0, 0, 1, 1);
  assert.ok(Math.abs(linear(0.3) - 0.3) < 1e-6);
  const ease = cubicBezier(0.45, 0, 0.25, 1);
  assert.ok(Math.abs(ease(0)) < 1e-9);
  assert.ok(Math.abs(ease(1) - 1) < 1e-9);
  assert.ok(ease(0.25) < 0.25 && ease(0.75) > 0.75);
  assert.deepEqual(lerpBox({ left: 0, top: 0, pw: 100, ph: 200 }, { left: 100, top: 50, pw: 300, ph: 400 }, 0.5), { left: 50, top: 25, pw: 200, ph: 300 });
  assert.equal(morphContentsOpacity(0), 1);
  assert.equal(morphContentsOpacity(0.45), 0);
  assert.equal(morphContentsOpacity(0.9), 0);
  assert.deepEqual([zoomDelay({ reduced: true, twoPage: true }), zoomDelay({ reduced: false, twoPage: true }), zoomDelay({ reduced: false, twoPage: false })], [0, 120, 170]);
});
