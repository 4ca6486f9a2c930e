// A diagram card enlarged in the reader's zoom dialog.
import { openZoom } from "../reader/reader.js";

export function zoom(li) {
  if (li.classList.contains("loading")) return;
  const item = li.dgItem;
  const title = li.querySelector(".dg-title")?.textContent || item.fig?.caption || item.anchor || "Figure";
  const source = li.querySelector(".dg-body");
  openZoom(title, (body) => {
    body.replaceChildren(...[...source.childNodes].map((node) => node.cloneNode(true)));
  }, item.kind === "pdf");
}
