// One step of the runtime poll. At most one runtime_tick is outstanding: a
// step that falls due while one runs does nothing. `state` holds
// `runtimeReady` and `pollInFlight`; `tick` asks the core, `apply` shows one
// event, `report` shows a failure's text (a failed tick, or a failing event,
// after which the rest of that answer is not applied).
export const kPollIntervalMs = 50;

export async function pollStep(state, { tick, apply, report }) {
  if (!state.runtimeReady || state.pollInFlight) return false;
  state.pollInFlight = true;
  try {
    const events = await tick();
    // A session that ended while the tick ran draws nothing more.
    if (!state.runtimeReady) return true;
    for (const event of Array.isArray(events) ? events : []) apply(event);
  } catch (error) {
    report(String(error));
  } finally {
    state.pollInFlight = false;
  }
  return true;
}
