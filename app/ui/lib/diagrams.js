// The diagram renderers as one surface: drawing and text version of every
// kind, card titles, and the markup of figures.
import { ownValue } from "./own-key.js";
import { escapeHtml as esc } from "./escape.js";
import { structureRenderers } from "./diagrams/structures.js";
import { chartRenderers } from "./diagrams/charts.js";
import { drawEquation, tex } from "./diagrams/tex.js";
import { compileExpr, drawPlot } from "./diagrams/plot.js";
import { drawCircuit, drawForces, drawRays } from "./diagrams/physics.js";
import { drawMolecule, parseSmiles } from "./diagrams/molecule.js";
import { drawCustomSvg } from "./diagrams/custom-svg.js";
import { drawTemplate } from "./diagrams/templates.js";
import { hasText, specText } from "./diagrams/text.js";

export { tex, compileExpr, parseSmiles, hasText };
export { labelMatches } from "./diagrams/speaking.js";
export { normPart, resolvePart, spokenParts, drawTemplate } from "./diagrams/templates.js";

const kRenderers = {
  ...structureRenderers,
  ...chartRenderers,
  equation: drawEquation,
  plot: drawPlot,
  forces: drawForces,
  circuit: drawCircuit,
  rays: drawRays,
  molecule: drawMolecule,
  svg: drawCustomSvg,
};

// Markup of a diagram description, or "" when nothing can be drawn. `manifest` is
// the template manifest (templates draw nothing without it).
export function drawSpec(spec, opts = {}, manifest = {}, log = console) {
  if (!spec || typeof spec !== "object") return "";
  try {
    if (spec.type === "template") return drawTemplate(spec, opts, manifest);
    const fn = Object.hasOwn(kRenderers, spec.type) ? kRenderers[spec.type] : null;
    return fn ? fn(spec, opts) || "" : "";
  } catch (error) {
    log?.error?.("diagram draw", spec.type, error);
    return "";
  }
}

export function asText(spec, manifest = {}) {
  try {
    return specText(spec, manifest);
  } catch {
    return "";
  }
}

const kTitles = {
  tree: "Tree", mindmap: "Mind map", flowchart: "Process", cycle: "Cycle", timeline: "Timeline", table: "Comparison",
  matrix: "Matrix", venn: "Venn diagram", chart: "Chart", econ: "Supply and demand", parts: "Parts", molecule: "Structure",
  forces: "Forces", circuit: "Circuit", rays: "Ray diagram", plot: "Graph", equation: "Key equation", template: "Diagram",
  figure: "Figure", svg: "Illustration",
};

export function specTitle(spec, manifest = {}) {
  if (!spec) return "Diagram";
  if (spec.title) return String(spec.title);
  switch (spec.type) {
    case "template": return ownValue(manifest ?? {}, spec.id)?.title ?? "Diagram";
    case "tree": case "mindmap": if (spec.root?.label) return String(spec.root.label); break;
    case "parts": if (spec.center) return String(spec.center); break;
    case "molecule": return String(spec.name || "Structure");
    case "figure": if (spec.query) { const q = String(spec.query); return q[0].toUpperCase() + q.slice(1); } break;
    default: break;
  }
  return Object.hasOwn(kTitles, spec.type) ? kTitles[spec.type] : "Diagram";
}

export function isWebAddress(link) {
  try {
    const url = new URL(String(link ?? ""));
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

const kImageSource = /^data:image\/(png|jpeg|gif|webp);base64,[A-Za-z0-9+/=\s]*$/;

// A figure block. Archive texts are escaped; the link is kept only for a web
// address and is opened by the page through the shell's opener.
export function figureHtml(fig, caption) {
  const src = String(fig?.src ?? "");
  if (!kImageSource.test(src)) return "";
  const text = caption ?? fig?.caption ?? "";
  const whole = String(fig?.file ?? "").startsWith("page-full-v1-");
  const size = [fig?.width, fig?.height].every((v) => Number.isInteger(v) && v > 0) ? ` width="${fig.width}" height="${fig.height}"` : "";
  let out = `<figure class="dg-fig${whole ? " dg-original-page" : ""}"><img src="${esc(src)}" alt="${esc(text || "Figure")}" decoding="async"${size}>`;
  if (text) out += `<figcaption>${esc(text)}</figcaption>`;
  if (fig?.credit || fig?.license) {
    const bits = [fig.credit, fig.license].filter(Boolean).map(esc);
    let line = bits.join(" · ");
    if (isWebAddress(fig.link)) line += ` · <a class="dg-src" href="${esc(fig.link)}" data-link="${esc(fig.link)}" rel="noopener noreferrer">source</a>`;
    out += `<div class="dg-credit">${line}</div>`;
  }
  return out + "</figure>";
}
