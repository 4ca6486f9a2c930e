// A figure or a page enlarged in a dialog, with zoom tools for a PDF page,
// and the original PDF page itself.
import { figureHtml } from "../../lib/diagrams.js";
import { el, openModal, openLinkInBrowser, commands } from "../base/base.js";

const zoomState = { dialog: null, level: 100, request: 0 };

export function zoomShown() {
  return Boolean(zoomState.dialog && !zoomState.dialog.classList.contains("hidden"));
}

function zoomDialog() {
  if (zoomState.dialog) return zoomState.dialog;
  const { backdrop: dialog, panel: box } = openModal({ backdrop: "dg-zoom hidden", panel: "dg-zoom-card", id: "dgZoom", dialogOn: "backdrop" });
  const head = el("div", "dg-zoom-head");
  const title = el("span", "dg-zoom-title");
  const tools = el("div", "dg-zoom-tools");
  const close = el("button", "dg-zoom-close", "×");
  close.type = "button";
  close.setAttribute("aria-label", "Close");
  head.append(title, tools, close);
  const body = el("div", "dg-zoom-body");
  box.append(head, body);
  dialog.addEventListener("click", (event) => {
    const link = event.target instanceof Element ? event.target.closest("a") : null;
    if (link) {
      event.preventDefault();
      if (link.classList.contains("dg-src")) openLinkInBrowser(link.dataset.link);
      return;
    }
    if (!box.contains(event.target)) closeZoom();
  });
  close.addEventListener("click", closeZoom);
  zoomState.dialog = dialog;
  return dialog;
}

export function closeZoom() {
  zoomState.dialog?.classList.add("hidden");
  zoomState.request += 1;
}

function zoomTools(dialog, pdf) {
  const tools = dialog.querySelector(".dg-zoom-tools");
  tools.replaceChildren();
  zoomState.level = 100;
  if (!pdf) return;
  const out = el("button", "dg-tool", "−"), level = el("button", "dg-tool", "100%"), inn = el("button", "dg-tool", "+");
  out.setAttribute("aria-label", "Zoom out");
  level.setAttribute("aria-label", "Reset zoom");
  inn.setAttribute("aria-label", "Zoom in");
  const apply = (next) => {
    const body = dialog.querySelector(".dg-zoom-body");
    const cx = (body.scrollLeft + body.clientWidth / 2) / Math.max(1, body.scrollWidth);
    const cy = (body.scrollTop + body.clientHeight / 2) / Math.max(1, body.scrollHeight);
    zoomState.level = Math.min(400, Math.max(50, next));
    level.textContent = `${zoomState.level}%`;
    out.disabled = zoomState.level <= 50;
    inn.disabled = zoomState.level >= 400;
    for (const img of body.querySelectorAll("img")) img.style.width = `${zoomState.level}%`;
    body.scrollLeft = cx * body.scrollWidth - body.clientWidth / 2;
    body.scrollTop = cy * body.scrollHeight - body.clientHeight / 2;
  };
  for (const [button, next] of [[out, () => zoomState.level - 25], [level, () => 100], [inn, () => zoomState.level + 25]]) {
    button.type = "button";
    button.addEventListener("click", () => apply(next()));
  }
  tools.append(out, level, inn);
  apply(100);
}

export function openZoom(titleText, fill, pdf) {
  const dialog = zoomDialog();
  dialog.querySelector(".dg-zoom-title").textContent = titleText;
  const body = dialog.querySelector(".dg-zoom-body");
  fill(body);
  zoomTools(dialog, pdf);
  dialog.classList.remove("hidden");
  dialog.querySelector(".dg-zoom-close").focus();
  return body;
}

export function openPdfPage(book, page) {
  const request = ++zoomState.request;
  const body = openZoom(`PDF page ${page}`, (b) => b.replaceChildren(el("p", "dg-wait", "Loading the original PDF page…")), true);
  Promise.resolve(commands.originalPdfPage({ bookId: book, page })).then(
    (url) => {
      if (request !== zoomState.request || zoomState.dialog.classList.contains("hidden")) return;
      const markup = figureHtml({ src: String(url ?? ""), file: `page-full-v1-${page}.png` }, `PDF page ${page}`);
      if (markup) body.innerHTML = markup;
      else body.replaceChildren(el("p", "dg-none", "Could not open this PDF page: the page image is not valid"));
      zoomTools(zoomState.dialog, true);
    },
    (error) => {
      if (request !== zoomState.request) return;
      body.replaceChildren(el("p", "dg-none", "Could not open this PDF page: " + String(error?.message ?? error)));
    },
  );
}
