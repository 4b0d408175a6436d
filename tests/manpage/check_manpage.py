#!/usr/bin/env python3
"""Checks the generated manual page against the README's manual section.

    check_manpage.py README.md PAGE.1

groff must read the page without a warning, and the text it prints must hold
every piece of the section (each paragraph, list item, term, definition and
code block, with its Markdown marks taken off) in the section's order. Text
is compared without white space, so the page may wrap and indent as it likes,
but a word lost, garbled or moved by the conversion fails the check.
"""
import os
import re
import subprocess
import sys

# Characters groff prints for plain ones in the source.
PRINTED_AS = str.maketrans({"\u2010": "-", "\u2212": "-", "\u2019": "'", "\u2018": "`",
                            "\u201c": '"', "\u201d": '"', "\u00a0": " "})


def section_pieces(readme, page):
    """The pieces of the section the page is written from: "## NAME(N)" for
    the page NAME.N."""
    name, number = page.rsplit(".", 1)
    heading = "## %s(%s)" % (name, number)
    lines = readme.splitlines()
    start = next(i for i, line in enumerate(lines) if line.rstrip() == heading)
    end = next((j for j in range(start + 1, len(lines)) if lines[j].startswith("## ")),
               len(lines))
    pieces = []
    for line in lines[start + 1:end]:
        if not line.strip():
            continue
        text = line.strip()
        starts_piece = (not line.startswith(" ") or line.startswith("    ")
                        or not pieces or text.startswith(": "))
        for mark in ("### ", ": ", "- ", "* "):
            if text.startswith(mark):
                text = text[len(mark):]
        text = re.sub(r"^\d+\. ", "", text)
        text = re.sub(r"\[([^\]]*)\]\(([^)]*)\)", r"\1 <\2>", text)
        text = text.replace("`", "").replace("**", "")
        if pieces and not starts_piece:
            pieces[-1] += text
        else:
            pieces.append(text)
    return pieces


def squeezed(text):
    return re.sub(r"\s+", "", text.translate(PRINTED_AS))


def main(readme_path, page_path):
    with open(readme_path, encoding="utf-8") as f:
        pieces = section_pieces(f.read(), os.path.basename(page_path))
    run = subprocess.run(["groff", "-k", "-man", "-Tutf8", "-ww", "-P-cbou", page_path],
                         capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    if run.returncode != 0 or run.stderr:
        sys.exit("groff: " + run.stderr.decode("utf-8", "replace"))
    printed = squeezed(run.stdout.decode("utf-8"))
    at = 0
    for piece in pieces:
        wanted = squeezed(piece)
        found = printed.find(wanted, at)
        if found < 0:  # a heading, printed in capitals
            found = printed.find(wanted.upper(), at)
        if found < 0:
            sys.exit("%s: not on the page, or not in the README's order:\n  %s"
                     % (page_path, piece))
        at = found + len(wanted)
    print("%s: %d pieces of the README's manual section, in order" % (page_path, len(pieces)))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    main(sys.argv[1], sys.argv[2])
