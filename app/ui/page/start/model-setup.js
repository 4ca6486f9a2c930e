// The model setup gate of boot: while a speech model or the voice's runtime
// is missing, the full-screen view downloads them through the core
// (`download_models`), follows "models:progress" and a 900 ms status poll,
// explains interruptions, retries on request or when the network returns,
// and lets boot continue once every file is present. A core that cannot
// report model status never holds boot up.
import { brandText } from "../../lib/brand.js";
import {
  msClassify, msFailedAsset, msFailureDetail, msGateDecision, msMarkDone, msProblemView, msProgressView, msRetriedStats,
  msTotalText,
} from "../../lib/model-setup.js";
import { $, hide, setText, show, listenCore, replace, commands } from "../base/base.js";

const kPollMs = 900;
const kDoneHoldMs = 1100;
// A retry that fails at once still shows its "Connecting…" this long, so
// the learner sees that it tried.
const kMinAttemptMs = 800;
const kHeading = "Setting up Quorindel…";

export const MS = {
  status: null,
  resolve: null,
  running: false,
  t0: 0,
  unlisten: null,
  poll: null,
  rates: [],
  problem: null,
  last: null,
  retriedAt: null,
};

let lifetime = null;
let gateLifetime = null;

export function installModelSetup(pageLifetime) {
  lifetime = pageLifetime;
  replace("modelSetupGate", "model setup", modelSetupGate);
}

const online = () => navigator.onLine !== false;

export async function modelSetupGate() {
  let status;
  try {
    status = await commands.modelsStatus();
  } catch (error) {
    console.warn("models_status:", error);
    return;
  }
  const decision = msGateDecision(status, online(), Boolean(status && status.progress));
  if (decision === "continue") return;

  MS.status = status;
  MS.last = status.progress ?? null;
  gateLifetime = lifetime.child();
  setText("msTotal", msTotalText(status));
  hide("launchScreen");
  show("modelSetup");
  msPaint(MS.last);

  const retry = $("msRetry");
  if (retry) gateLifetime.listen(retry, "click", () => msRun());
  gateLifetime.listen(window, "online", () => {
    if (MS.problem === "offline" && !MS.running && MS.resolve) msRun();
  });
  gateLifetime.listen(window, "offline", () => {
    if (MS.running) setText("msStats", "Connection lost. Waiting…");
  });

  const opened = new Promise((resolve) => (MS.resolve = resolve));
  if (decision === "offline") msProblem("offline", "");
  else msRun();
  await opened;
  show("launchScreen");
}

function setState(state) {
  const view = $("modelSetup");
  if (view) view.dataset.state = state;
}

function stopPoll() {
  if (MS.poll) MS.poll();
  MS.poll = null;
}

// While the progress events come, the status poll leaves the bar to them.
function subscribe() {
  if (MS.unlisten) return;
  const following = gateLifetime.child();
  const stop = () => following.dispose();
  MS.unlisten = stop;
  listenCore(following, "models:progress", (event) => {
    MS.last = event.payload;
    msPaint(MS.last);
  }).then((listening) => {
    if (!listening && MS.unlisten === stop) MS.unlisten = null;
  });
}

function pollStatus() {
  Promise.resolve(commands.modelsStatus())
    .then((status) => {
      if (!MS.running || !status) return;
      if (Array.isArray(status.items)) MS.status = status;
      if (status.progress && !MS.unlisten) {
        MS.last = status.progress;
        msPaint(MS.last);
      } else {
        msPaint(MS.last);
      }
    })
    // A missed status is asked for again at the next poll.
    .catch(() => {});
}

async function statusOrNull() {
  try {
    return await commands.modelsStatus();
  } catch {
    return null;
  }
}

export async function msRun() {
  if (MS.running || !gateLifetime) return;
  const retry = MS.problem !== null;
  MS.running = true;
  MS.problem = null;
  MS.retriedAt = null;
  MS.t0 = Date.now();
  MS.rates = [];
  setState("running");
  hide("msProblem");
  setText("msHeading", kHeading);
  msPaint(MS.last);
  subscribe();
  stopPoll();
  MS.poll = gateLifetime.interval(pollStatus, kPollMs);

  try {
    await commands.downloadModels();
  } catch (error) {
    stopPoll();
    MS.running = false;
    console.warn("download_models:", error);
    const status = await statusOrNull();
    if (status && status.ready) {
      MS.status = status;
      msDone();
      return;
    }
    if (status && Array.isArray(status.items)) MS.status = status;
    if (retry) await attemptShown();
    showFailure(brandText(String(error)));
    if (retry) showRetried();
    return;
  }
  stopPoll();
  MS.running = false;
  const status = await statusOrNull();
  if (status && !status.ready) {
    MS.status = status;
    if (retry) await attemptShown();
    showFailure(brandText(status.error || "Some files are still missing."));
    if (retry) showRetried();
    return;
  }
  if (status) MS.status = status;
  msDone();
}

function attemptShown() {
  const left = kMinAttemptMs - (Date.now() - MS.t0);
  if (left <= 0 || !gateLifetime) return Promise.resolve();
  return new Promise((resolve) => gateLifetime.timeout(resolve, left));
}

function showRetried() {
  MS.retriedAt = Date.now();
  msPaint(MS.last);
}

// The problem of a failed attempt, naming the asset it stopped at.
function showFailure(text) {
  const failed = msFailedAsset(MS.status);
  msProblem(msClassify(text, online()), msFailureDetail(failed, text), failed);
}

export function msPaint(progress) {
  if (progress) msMarkDone(MS.status, progress);
  const view = msProgressView({
    status: MS.status,
    progress,
    running: MS.running,
    problem: MS.problem,
    samples: MS.rates,
    now: Date.now(),
  });
  const bar = $("msBar");
  if (bar) {
    bar.setAttribute("aria-valuenow", String(view.percent));
    bar.classList.toggle("indeterminate", view.indeterminate);
  }
  const fill = $("msBarFill");
  if (fill) fill.style.width = view.percent + "%";
  setText("msStats", MS.problem && MS.retriedAt ? msRetriedStats(view.stats, MS.retriedAt) : view.stats);
  // Under a problem's heading and box a bare "Paused" only says it again.
  show("msStats", !(MS.problem && $("msStats")?.textContent === "Paused"));
  setText("msEta", view.eta);
}

export function msProblem(problemClass, detail, failedAsset = "") {
  MS.problem = problemClass;
  setState("error");
  const view = msProblemView(problemClass, detail, MS.status ? MS.status.missing_bytes : 0, failedAsset);
  const use = $("msProblemIcon")?.querySelector("use");
  if (use) use.setAttribute("href", "#i-" + view.icon);
  setText("msProblemTitle", view.title);
  setText("msProblemText", view.text);
  show("msProblem");
  setText("msStats", "Paused");
  setText("msEta", "");
  setText("msHeading", view.heading);
  msPaint(MS.last);
}

export function msDone() {
  setState("done");
  if (MS.status && Array.isArray(MS.status.items)) for (const item of MS.status.items) item.present = true;
  const bar = $("msBar");
  if (bar) {
    bar.classList.remove("indeterminate");
    bar.setAttribute("aria-valuenow", "100");
  }
  const fill = $("msBarFill");
  if (fill) fill.style.width = "100%";
  setText("msHeading", "Quorindel is ready");
  show("msStats");
  setText("msStats", "Setup complete.");
  setText("msEta", "");
  const unlisten = MS.unlisten;
  MS.unlisten = null;
  if (unlisten) unlisten();
  const resolve = MS.resolve;
  lifetime.timeout(() => {
    hide("modelSetup");
    if (gateLifetime) gateLifetime.dispose();
    gateLifetime = null;
    MS.resolve = null;
    if (resolve) resolve();
  }, kDoneHoldMs);
}
