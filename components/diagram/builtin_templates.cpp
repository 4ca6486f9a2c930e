/*
 * Matches page text against built-in phrases and returns ready-made diagram descriptions as JSON.
 * One entry point scores the labelled figures in kLabelTemplates and returns the best one with the
 * parts to highlight. The other tests a few topics by keyword and returns a fixed diagram for each
 * topic that matches. Both work on the padded page text, and both may come back with nothing.
 */
#include "diagram/internal/builtin_templates.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>

#include "diagram/internal/page_text.h"

namespace runtime::diagram {

namespace {

// When a figure has more matching parts than this, those from its earliest phrase rows are kept.
constexpr std::size_t kMaxHighlights = 8;
constexpr std::string_view kLocalSource = "local";

// Ties wording on the page to a part of the figure. Several phrases may lead to one part, as
// "bicuspid" and "mitral" both do to mitral_valve.
struct PhrasePart {
    std::string_view phrase;
    std::string_view part;
};

// The lists do not own their elements. They stay valid because kLabelTemplates is a
// namespace-scope object initialised in place; a list copied out of a local LabelTemplate would
// dangle.
struct LabelTemplate {
    std::string_view name;
    std::initializer_list<std::string_view> keywords;  // one of them must be on the page
    std::size_t minimum;                               // phrases the page must name
    std::initializer_list<PhrasePart> phrases;
};

// Order matters twice: the earlier figure wins a tie, and parts are highlighted in row order. Many
// phrases are stems, so "pericardi" finds both "pericardium" and "pericardial". Phrases may
// overlap, so "axon terminal" on a page also counts as "axon". The space in front of " eye" keeps
// it from matching inside a word such as "obeyed".
const std::array<LabelTemplate, 7> kLabelTemplates = {{
    {"heart",
     {"heart", "cardiac"},
     1,
     {{"atrium", "right_atrium"},
      {"atria", "left_atrium"},
      {"ventricle", "left_ventricle"},
      {"aorta", "aorta"},
      {"vena cava", "superior_vena_cava"},
      {"pulmonary arter", "pulmonary_artery"},
      {"pulmonary vein", "pulmonary_veins"},
      {"tricuspid", "tricuspid_valve"},
      {"bicuspid", "mitral_valve"},
      {"mitral", "mitral_valve"},
      {"semilunar", "aortic_valve"},
      {"septum", "septum"},
      {"chordae", "chordae_tendineae"},
      {"pericardi", "pericardium"}}},
    {"neuron",
     {"neuron", "nerve cell"},
     2,
     {{"dendrite", "dendrites"},
      {"axon", "axon"},
      {"myelin", "myelin_sheath"},
      {"ranvier", "node_of_ranvier"},
      {"synap", "synapse"},
      {"cyton", "cell_body"},
      {"cell body", "cell_body"},
      {"schwann", "myelin_sheath"},
      {"axon terminal", "axon_terminal"}}},
    {"eye",
     {" eye", "cornea", "retina", "vision"},
     1,
     {{"cornea", "cornea"},
      {"retina", "retina"},
      {"iris", "iris"},
      {"pupil", "pupil"},
      {"lens", "lens"},
      {"sclera", "sclera"},
      {"choroid", "choroid"},
      {"optic nerve", "optic_nerve"},
      {"fovea", "fovea"},
      {"ciliary", "ciliary_body"},
      {"aqueous", "aqueous_humour"},
      {"vitreous", "vitreous_humour"},
      {"blind spot", "optic_disc"}}},
    {"nephron",
     {"nephron", "kidney", "renal"},
     1,
     {{"nephron", "glomerulus"},
      {"glomerul", "glomerulus"},
      {"bowman", "bowmans_capsule"},
      {"henle", "loop_of_henle"},
      {"proximal convoluted", "proximal_tubule"},
      {"distal convoluted", "distal_tubule"},
      {"collecting duct", "collecting_duct"},
      {"afferent arteriole", "afferent_arteriole"},
      {"efferent arteriole", "efferent_arteriole"},
      {"vasa recta", "peritubular_capillaries"}}},
    {"flower",
     {"flower"},
     2,
     {{"stamen", "anther"},
      {"anther", "anther"},
      {"filament", "filament"},
      {"stigma", "stigma"},
      {"style", "style"},
      {"ovary", "ovary"},
      {"ovule", "ovules"},
      {"petal", "petal"},
      {"sepal", "sepal"},
      {"pedicel", "pedicel"},
      {"thalamus", "receptacle"},
      {"receptacle", "receptacle"},
      {"carpel", "ovary"},
      {"pistil", "stigma"}}},
    {"plant_cell",
     {"plant cell", "cell wall"},
     2,
     {{"cell wall", "cell_wall"},
      {"chloroplast", "chloroplast"},
      {"vacuole", "vacuole"},
      {"tonoplast", "tonoplast"},
      {"plasmodesmata", "plasmodesmata"},
      {"plastid", "chloroplast"}}},
    {"animal_cell",
     {"cell"},
     3,
     {{"nucleus", "nucleus"},
      {"mitochondri", "mitochondrion"},
      {"ribosome", "ribosomes"},
      {"golgi", "golgi_apparatus"},
      {"endoplasmic reticulum", "rough_er"},
      {"lysosome", "lysosome"},
      {"centrosome", "centrosome"},
      {"centriole", "centrosome"},
      {"plasma membrane", "plasma_membrane"},
      {"cytoplasm", "cytoplasm"},
      {"nucleolus", "nucleolus"},
      {"peroxisome", "peroxisome"}}},
}};

struct LabelNote {
    std::string_view label;
    std::string_view note;
};

bool has_any(std::string_view padded, std::initializer_list<std::string_view> phrases) {
    return std::ranges::any_of(phrases, [&](std::string_view phrase) { return has(padded, phrase); });
}

// The parts keep the order in which they are passed.
Json parts_candidate(std::string_view center, std::initializer_list<LabelNote> parts) {
    Json list = Json::array();
    for (const LabelNote& part : parts) list.push_back({{"label", part.label}, {"note", part.note}});
    return {{"type", "parts"}, {"center", center}, {"parts", std::move(list)}, {"source", kLocalSource}};
}

// A null children argument marks a leaf, and the key is then left out instead of being written as
// null.
Json tree_node(std::string_view label, std::string_view note, Json children = nullptr) {
    Json node = {{"label", label}, {"note", note}};
    if (!children.is_null()) node["children"] = std::move(children);
    return node;
}

// The tests run from narrow to loose. "insan" and "rec" may stand anywhere on the page, not only
// side by side. The last test needs "insu" or "insan" and one supporting word, so a page that
// merely names insulin is refused, while one on insulin and beta cells is accepted.
bool is_insulin_receptor_page(std::string_view padded) {
    if (has(padded, "insulin receptor") || has(padded, "insan rec")) return true;
    if (has(padded, "insan") && has(padded, "rec")) return true;
    if (!has(padded, "insu") && !has(padded, "insan")) return false;
    // "irs" stands alone: as a substring it is inside "first".
    return has_any(padded, {"receptor", "tyrosine", "beta", "recg", "cell"}) || has_whole_word(padded, "irs");
}

Json insulin_receptor() {
    return parts_candidate("Insulin Receptor", {{"Alpha subunits", "Extracellular hormone binding"},
                                                {"Beta subunits", "Transmembrane tyrosine kinase"},
                                                {"IRS-1 / IRS-2", "Primary docking substrates"},
                                                {"PI3 Kinase", "Lipid kinase activation"},
                                                {"Akt / PKB", "Promotes GLUT4 translocation"}});
}

Json plasma_membrane() {
    return parts_candidate("Plasma Membrane", {{"Phospholipid bilayer", "Hydrophilic heads & lipid tails"},
                                               {"Transmembrane protein", "Channels & receptor gates"},
                                               {"Peripheral protein", "Intracellular surface signaling"},
                                               {"Glycoprotein", "Cell recognition & adhesion"},
                                               {"Cholesterol", "Modulates membrane fluidity"}});
}

// Chooses between two fixed sets: signs of metabolism on the page give the fed-state processes,
// otherwise the vessels and tissue are shown. A page with "liver" and "glucose" therefore gets
// "Liver (Fed State)".
Json liver(std::string_view padded) {
    // "fed" stands alone: as a substring it is inside "unfed" or "confederate".
    if (has_whole_word(padded, "fed") || has(padded, "glucose") || has(padded, "amino acid")) {
        return parts_candidate("Liver (Fed State)", {{"Hepatocytes", "Primary metabolic cells"},
                                                     {"Glucose uptake", "Low-affinity GLUT transporter"},
                                                     {"Glycogen synthesis", "Glucose storage in liver"},
                                                     {"Amino acid uptake", "Protein synthesis & deamination"},
                                                     {"Fatty acid synthesis", "Converts excess carbons"}});
    }
    return parts_candidate("Liver", {{"Hepatocytes", "Primary metabolic cells"},
                                     {"Portal vein", "Nutrient-rich GI inflow"},
                                     {"Hepatic artery", "Oxygenated blood supply"},
                                     {"Bile duct", "Transports bile to gallbladder"},
                                     {"Sinusoids", "Fenestrated capillary beds"},
                                     {"Central vein", "Drains to IVC"}});
}

Json cornea() {
    return parts_candidate("Cornea", {{"Epithelium", "Outer protective barrier"},
                                      {"Bowman layer", "Acellular collagen zone"},
                                      {"Stroma", "90% transparent thickness"},
                                      {"Descemet", "Endothelial basement layer"},
                                      {"Endothelium", "Pumps fluid for clarity"}});
}

Json blastocyst() {
    Json inner = tree_node("Inner cell mass", "Embryoblast",
                           Json::array({tree_node("Epiblast", "Forms amniotic cavity"),
                                        tree_node("Hypoblast", "Forms primary yolk sac")}));
    Json outer = tree_node("Outer cell mass", "Trophoblast",
                           Json::array({tree_node("Cytotrophoblast", "Inner mononucleated layer"),
                                        tree_node("Syncytiotrophoblast", "Outer invasive multinucleated layer")}));
    // Built by hand because tree_node would add a note, which the root does not have.
    Json root = {{"label", "Blastocyst"}, {"children", Json::array({std::move(inner), std::move(outer)})}};
    return {{"type", "tree"}, {"root", std::move(root)}, {"source", kLocalSource}};
}

}  // namespace

// The score counts matching phrases, not parts: "bicuspid" and "mitral" together add 2 for the
// heart but highlight one valve. A page with "cell wall", "chloroplast", "nucleus", "ribosome" and
// "golgi" scores 2 for plant_cell and 3 for animal_cell, so animal_cell is returned.
std::optional<Json> label_template_candidate(std::string_view padded) {
    const LabelTemplate* chosen = nullptr;
    std::size_t chosen_count = 0;
    std::vector<std::string_view> chosen_parts;
    for (const LabelTemplate& figure : kLabelTemplates) {
        std::size_t count = 0;
        std::vector<std::string_view> parts;
        for (const PhrasePart& row : figure.phrases) {
            if (!has(padded, row.phrase)) continue;
            ++count;
            // Phrases that share a part add it once, at the place of the first match.
            if (std::ranges::find(parts, row.part) == parts.end()) parts.push_back(row.part);
        }
        // Both conditions must hold. A physics page that names a lens scores 1 for the eye, which
        // meets the minimum, but is turned down unless it also has a keyword such as "retina" or
        // "vision".
        if (count < figure.minimum || !has_any(padded, figure.keywords)) continue;
        // Strictly greater, so on equal scores the figure listed first stays chosen.
        if (chosen == nullptr || count > chosen_count) {
            chosen = &figure;
            chosen_count = count;
            chosen_parts = std::move(parts);
        }
    }
    if (chosen == nullptr) return std::nullopt;
    // Cut only after the choice, so the score that decides between figures is not itself capped.
    if (chosen_parts.size() > kMaxHighlights) chosen_parts.resize(kMaxHighlights);
    Json highlight = Json::array();
    for (std::string_view part : chosen_parts) highlight.push_back(part);
    return Json{{"type", "template"}, {"id", chosen->name}, {"highlight", std::move(highlight)}, {"source", kLocalSource}};
}

// Each topic is tested on its own, so one page can give several diagrams. The order of the tests
// is the order of the result, which matters because from_page_text has room for only the first
// few. A page with "liver", "membrane" and "transport" gives the plasma membrane first and the
// liver second.
std::vector<Json> topic_diagram_candidates(std::string_view padded) {
    std::vector<Json> candidates;
    if (is_insulin_receptor_page(padded)) candidates.push_back(insulin_receptor());
    // One word from each group is needed: "membrane" alone is not enough, but "membrane" with
    // "channel" is.
    if (has_any(padded, {"membrane", "bilayer"}) && has_any(padded, {"lipid", "phospholipid", "channel", "transport"})) {
        candidates.push_back(plasma_membrane());
    }
    if (has_any(padded, {"liver", "hepatic"})) candidates.push_back(liver(padded));
    if (has(padded, "cornea")) candidates.push_back(cornea());
    // "embryology" does not suffice by itself; "week" or "cell mass" must appear too.
    if (has_any(padded, {"blastocyst", "trophoblast"}) ||
        (has(padded, "embryology") && has_any(padded, {"week", "cell mass"}))) {
        candidates.push_back(blastocyst());
    }
    return candidates;
}

}  // namespace runtime::diagram
