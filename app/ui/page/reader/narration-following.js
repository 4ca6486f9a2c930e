// The reader answering what the session reports of the narration: each
// sentence is followed on the page, a finished story page turns it unless
// the learner is browsing, and while they browse the pill back to the live
// page keeps up.
import { narrationReports } from "../models/models.js";
import { browsingPages, showJumpPill } from "./page-turns.js";
import { scheduleCalm } from "./reader-layout.js";
import { updateVisualStudy } from "./reader-narration.js";

export function followNarrationReports(lifetime) {
  lifetime.add(
    narrationReports.on("sentence", ({ bookId, page, sentence, sentenceIndex }) => {
      updateVisualStudy(bookId, page, sentence, sentenceIndex);
      if (browsingPages()) showJumpPill();
    }),
  );
  lifetime.add(
    narrationReports.on("storyPage", ({ bookId, page }) => {
      if (!browsingPages()) updateVisualStudy(bookId, page, "", null);
    }),
  );
  lifetime.add(
    narrationReports.on("state", ({ startCalm }) => {
      if (browsingPages()) showJumpPill();
      if (startCalm) scheduleCalm();
    }),
  );
}
