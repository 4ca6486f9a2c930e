"""The diagrams' text mode is one setting of the whole program: switched on
with "Aa", it is still on after a quit and the next start."""
from harness import Program

SPEC = {"type": "flowchart", "steps": ["Warm", "Rise", "Cool"]}


def test_text_mode_survives_a_restart(desktop, library, paths):
    first = Program(desktop, paths.app, output_dir=paths.output)
    try:
        first.wait_for_js("return !!window.automation.StudyDiagrams", message="the diagram layer")
        first.js("""localStorage.removeItem('tessaline.diagram-text');
                    const li = window.automation.StudyDiagrams.card({ kind: 'page', book: 1, page: 1, spec: arguments[0] });
                    document.body.append(li);
                    li.querySelector('.dg-tool').click();""", SPEC)
        assert first.js("return localStorage.getItem('tessaline.diagram-text')") == "on"
    finally:
        first.quit()

    second = Program(desktop, paths.app, output_dir=paths.output)
    try:
        second.wait_for_js("return !!window.automation.StudyDiagrams", message="the diagram layer")
        shown = second.js("""const li = window.automation.StudyDiagrams.card({ kind: 'page', book: 1, page: 1, spec: arguments[0] });
                             return [li.classList.contains('as-text'), li.querySelector('pre.dg-text')?.textContent];""", SPEC)
        assert shown == [True, "[ Warm ]\n   ↓\n[ Rise ]\n   ↓\n[ Cool ]"]
    finally:
        second.quit()
