// Cloth ribbons: each bookmark ribbon is a chain of short segments, each with
// an angle and an angular velocity, pulled straight by its neighbours,
// gravity (the ribbon hanging in the gutter) or a return spring (a tab), and
// damped until it rests. The shape helpers turn a chain into SVG outlines.
export const kGutterSegments = 12;
export const kTabSegments = 4;
export const kMaxFrameSeconds = 0.05;
export const kStepsPerSecond = 240;
export const kRestEnergy = 2e-6;
const kMaxAngle = 1.1;

const kGutter = { k: 60, g: 26, kr: 0, c: 2.6, m: 1.2 };
const kTab = { k: 120, g: 0, kr: 30, c: 4.2, m: 1.8 };

export function clothState(gutter) {
  const n = gutter ? kGutterSegments : kTabSegments;
  return { gutter: Boolean(gutter), n, theta: new Array(n).fill(0), omega: new Array(n).fill(0), resting: true };
}

export function clothEnergy(state) {
  let energy = 0;
  for (let i = 0; i < state.n; i += 1) energy += state.theta[i] ** 2 + 0.02 * state.omega[i] ** 2;
  return energy;
}

// One integration step of `dt` seconds: velocities first, then angles.
export function clothStep(state, dt) {
  const { k, g, kr, c } = state.gutter ? kGutter : kTab;
  const { theta, omega, n } = state;
  for (let i = 0; i < n; i += 1) {
    const before = i > 0 ? theta[i - 1] : 0;
    const after = i < n - 1 ? theta[i + 1] : theta[i];
    const a = -k * (theta[i] - before) + 0.5 * k * (after - theta[i]) - g * Math.sin(theta[i]) - kr * theta[i] - c * omega[i];
    omega[i] += a * dt;
  }
  for (let i = 0; i < n; i += 1) theta[i] = Math.min(kMaxAngle, Math.max(-kMaxAngle, theta[i] + omega[i] * dt));
}

// Advances every moving ribbon by one frame of `seconds` (capped, split
// into equal sub-steps at 240 Hz); a ribbon whose energy falls below the
// rest level is set exactly straight. Answers whether any still moves.
export function clothAdvance(states, seconds) {
  const dt = Math.min(kMaxFrameSeconds, Math.max(0, seconds));
  const steps = Math.max(1, Math.round(dt * kStepsPerSecond));
  let moving = false;
  for (const state of states) {
    if (state.resting) continue;
    for (let s = 0; s < steps; s += 1) clothStep(state, dt / steps);
    if (clothEnergy(state) < kRestEnergy) {
      state.theta.fill(0);
      state.omega.fill(0);
      state.resting = true;
    } else {
      moving = true;
    }
  }
  return moving;
}

// Adds a swing of size `a`, growing toward the free end, each segment a
// little different (`random` gives numbers in [0, 1)).
export function clothImpulse(state, a, random = Math.random) {
  const m = (state.gutter ? kGutter : kTab).m;
  for (let i = 0; i < state.n; i += 1) state.omega[i] += a * m * ((i + 1) / state.n) * (0.8 + 0.4 * random());
  state.resting = false;
}

// The pointer brushing a ribbon: a random direction, 0.55 to 0.9 in size.
export function pointerKick(state, random = Math.random) {
  const sign = random() < 0.5 ? -1 : 1;
  clothImpulse(state, sign * (0.55 + 0.35 * random()), random);
}

// A page change (direction +1 forward, -1 back) or the reader opening.
export function turnKick(state, direction, strength, random = Math.random) {
  clothImpulse(state, -direction * strength * (0.9 + 0.3 * random()), random);
}

// --- shape ---------------------------------------------------------------------

const fmt = (v) => String(Math.round(v * 100) / 100);
const pathOf = (points) => "M" + points.map(([x, y]) => fmt(x) + " " + fmt(y)).join("L") + "Z";

// The ribbon's outline and its bend shading in a W × H box: a gutter ribbon
// hangs from the top; a tab stands on a fixed foot at the bottom and points
// up. The free end has a V notch.
export function clothShape(state, W, H) {
  const half = W / 2;
  const { n, theta, gutter } = state;
  const fixed = gutter ? 0 : Math.min(12, H * 0.25);
  const len = (H - fixed) / n;
  const dir = gutter ? 1 : -1;
  const centre = [[half, gutter ? 0 : H - fixed]];
  for (let i = 0; i < n; i += 1) {
    const [x, y] = centre[i];
    centre.push([x + Math.sin(theta[i]) * len, y + Math.cos(theta[i]) * len * dir]);
  }
  // The edges at each joint, along the normal of the segments meeting there.
  const left = [];
  const right = [];
  for (let j = 0; j <= n; j += 1) {
    const angle = j === 0 ? theta[0] : j === n ? theta[n - 1] : (theta[j - 1] + theta[j]) / 2;
    const nx = Math.cos(angle) * half;
    const ny = -Math.sin(angle) * half * dir;
    left.push([centre[j][0] - nx, centre[j][1] - ny]);
    right.push([centre[j][0] + nx, centre[j][1] + ny]);
  }
  const depth = Math.min(9, 0.9 * len);
  const last = theta[n - 1];
  const tip = [centre[n][0] - Math.sin(last) * depth, centre[n][1] - Math.cos(last) * depth * dir];
  const foot = gutter ? [] : [[half + half, H], [0, H]];
  const outline = [...foot.slice(1), ...left, tip, ...right.slice().reverse(), ...foot.slice(0, 1)];
  const bends = [];
  for (let j = 1; j < n; j += 1) {
    const delta = theta[j] - theta[j - 1];
    const opacity = Math.min(0.3, Math.abs(delta) * 1.6);
    const shown = delta > 0 ? opacity : opacity * 0.6;
    if (shown < 0.015) continue;
    bends.push({ d: pathOf([left[j], left[j + 1], right[j + 1], right[j]]), opacity: shown, dark: delta > 0 });
  }
  return { outline: pathOf(outline), bends };
}
