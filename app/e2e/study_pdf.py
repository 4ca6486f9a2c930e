"""A small multi-chapter PDF for the import tests: text pages in a standard
font and an outline whose entries point at each chapter's first page."""

CHAPTERS = [
    ("Chapter 1: Rain", ["Rain falls once droplets grow too heavy to float.", "Clouds gather over the hills."]),
    ("Chapter 2: Rivers", ["Rivers carry water from the hills back to the sea.", "Their banks hold fine sand."]),
    ("Chapter 3: Seas", ["Warm seas lose water to the air.", "The vapour rises and cools."]),
]


def _escape(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def chapter_pages():
    """The pages in order, each (chapter index, lines)."""
    pages = []
    for index, (title, lines) in enumerate(CHAPTERS):
        pages.append((index, [title] + lines[:1]))
        pages.append((index, lines[1:] + [f"This page ends {title.split(': ')[1].lower()} in its own words."]))
    return pages


def write(path):
    pages = chapter_pages()
    objects = {}
    font = 3
    first_page = 4
    page_ids = [first_page + 2 * i for i in range(len(pages))]
    outline_root = first_page + 2 * len(pages)
    item_ids = [outline_root + 1 + i for i in range(len(CHAPTERS))]
    objects[1] = f"<< /Type /Catalog /Pages 2 0 R /Outlines {outline_root} 0 R /PageMode /UseOutlines >>"
    objects[2] = f"<< /Type /Pages /Kids [{' '.join(f'{p} 0 R' for p in page_ids)}] /Count {len(pages)} >>"
    objects[font] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    for page_id, (_chapter, lines) in zip(page_ids, pages):
        text = ["BT", "/F1 13 Tf", "72 720 Td", "18 TL"]
        for line in lines:
            text.append(f"({_escape(line)}) Tj T*")
        text.append("ET")
        stream = "\n".join(text)
        objects[page_id] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                            f"/Resources << /Font << /F1 {font} 0 R >> >> /Contents {page_id + 1} 0 R >>")
        objects[page_id + 1] = f"<< /Length {len(stream)} >>\nstream\n{stream}\nendstream"
    objects[outline_root] = (f"<< /Type /Outlines /First {item_ids[0]} 0 R /Last {item_ids[-1]} 0 R "
                             f"/Count {len(item_ids)} >>")
    for i, (title, _lines) in enumerate(CHAPTERS):
        links = [f"/Parent {outline_root} 0 R"]
        if i > 0:
            links.append(f"/Prev {item_ids[i - 1]} 0 R")
        if i + 1 < len(item_ids):
            links.append(f"/Next {item_ids[i + 1]} 0 R")
        target = page_ids[2 * i]
        objects[item_ids[i]] = f"<< /Title ({_escape(title)}) {' '.join(links)} /Dest [{target} 0 R /XYZ 0 792 0] >>"

    out = bytearray(b"%PDF-1.4\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += f"{number} 0 obj\n{objects[number]}\nendobj\n".encode("latin-1")
    xref = len(out)
    count = max(objects) + 1
    out += f"xref\n0 {count}\n0000000000 65535 f \n".encode()
    for number in range(1, count):
        out += f"{offsets[number]:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {count} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as f:
        f.write(out)
    return len(pages)
