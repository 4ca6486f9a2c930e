// Diagrams among the tutor's notes on the right page (cards, the enlarged
// view, the original PDF page) and the concept maps of the reader.
export { installConceptMaps } from "./concept-maps.js";
export { asText, card, drawSpec, forgetBook, installDiagrams, manifestP } from "./diagram-cards.js";
