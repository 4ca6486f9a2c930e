// How a start of narration fares, as the session reports it: the poll
// announces that the watched start took ("began"), that it failed
// ("failed", with the learner's message), that narration plays after a
// failed start ("recovered"), and that the start is to be tried again once
// the tutor session is refreshed ("retry"). The study folder answers them
// and says whether the learner is shown a failed start, and announces when
// the tutor has been writing the watched start's page for a while
// ("stillWriting").
import { announcer } from "./announcer.js";

const events = announcer();
let failureShown = false;

export const narrationStart = {
  on: events.on,
  get failureShown() {
    return failureShown;
  },
  showingFailure(shown) {
    failureShown = Boolean(shown);
  },
  began() {
    return events.announce("began");
  },
  failed(message) {
    return events.announce("failed", { message });
  },
  // Only a failure the learner sees can be recovered from; says whether
  // there was one.
  recovered() {
    if (!failureShown) return false;
    events.announce("recovered");
    return true;
  },
  retry() {
    return events.announce("retry");
  },
  stillWriting(writing) {
    return events.announce("stillWriting", { writing: Boolean(writing) });
  },
};
