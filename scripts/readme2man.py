#!/usr/bin/env python3
"""Writes a manual page (roff, man macros) from a section of README.md.

    readme2man.py README.md VERSION OUT.1 [OUT.1.gz]

The section is the one whose heading is "## NAME(SECTION)", NAME being the
page's file name without its ".SECTION" (ado2bexarinth-cli.1 is written from
"## ado2bexarinth-cli(1)"), up to the next "## " heading; it is the one text of the manual, so the page and the README
cannot drift apart. It may use what that section uses: "###" headings,
paragraphs, code blocks indented by four spaces, definition lists (a term line,
then ": " and the text, its further lines indented by two spaces, and further
paragraphs of it indented by two spaces), "- " and "1. " lists, and `code`,
**bold**, *italic* and [links](address) within the text. Anything else (a
table, a deeper heading, HTML) stops the build with the line, rather than
turning up garbled on the page. Standard library only.
"""
import gzip
import os
import re
import sys

HEADING = re.compile(r"^## ([A-Za-z0-9_.+-]+)\((\d)\)\s*$")
NUMBERED = re.compile(r"^(\d+)\. ")


class Unsupported(Exception):
    pass


def section_of(readme, page):
    """The lines of the manual section of page (its file name, such as
    "ado2bexarinth-cli.1"), its name and its section number."""
    lines = readme.splitlines()
    for i, line in enumerate(lines):
        m = HEADING.match(line)
        if m and "%s.%s" % (m.group(1), m.group(2)) == page:
            end = next((j for j in range(i + 1, len(lines)) if lines[j].startswith("## ")),
                       len(lines))
            return lines[i + 1:end], m.group(1), m.group(2)
    raise Unsupported("no heading '## %s(%s)'" % tuple(page.rsplit(".", 1)))


def escape(text, literal=False):
    """Text for roff: a backslash shown as such; in literal text a '-' is a
    minus, so that options can be copied from the page."""
    text = text.replace("\\", "\\e")
    return text.replace("-", "\\-") if literal else text


def inline(text):
    """`code` in bold, **bold**, *italic* and _italic_, [text](address)."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "`":
            end = text.find("`", i + 1)
            if end < 0:
                raise Unsupported("unclosed ` in: " + text)
            # A long span may break after a comma (\\: marks the place).
            code = escape(text[i + 1:end], literal=True).replace(",", ",\\:")
            out.append("\\fB" + code + "\\fR")
            i = end + 1
        elif text.startswith("**", i):
            end = text.find("**", i + 2)
            if end < 0:
                raise Unsupported("unclosed ** in: " + text)
            out.append("\\fB" + inline(text[i + 2:end]) + "\\fR")
            i = end + 2
        elif c in "*_" and i + 1 < len(text) and not text[i + 1].isspace() and (
                i == 0 or not text[i - 1].isalnum()):
            end = text.find(c, i + 1)
            if end < 0 or (end + 1 < len(text) and text[end + 1].isalnum()):
                out.append(escape(c))
                i += 1
                continue
            out.append("\\fI" + inline(text[i + 1:end]) + "\\fR")
            i = end + 1
        elif c == "[":
            m = re.compile(r"\[([^\]]*)\]\(([^)]*)\)").match(text, i)
            if not m:
                out.append("[")
                i += 1
                continue
            out.append(inline(m.group(1)) + " <" + escape(m.group(2)) + ">")
            i = m.end()
        else:
            end = i + 1
            while end < len(text) and text[end] not in "`*_[":
                end += 1
            out.append(escape(text[i:end]))
            i = end
    return "".join(out)


def text_lines(lines):
    """Source lines as roff text lines; none may start as a request does."""
    out = []
    for line in lines:
        line = inline(line.strip())
        out.append("\\&" + line if line.startswith((".", "'")) else line)
    return out


def code_lines(lines, indent, in_definition):
    """Lines shown as they are: indented at the left margin, or further
    within a definition."""
    out = [".IP", ".nf"] if in_definition else [".PP", ".RS 4", ".nf"]
    for line in lines:
        line = escape(line[indent:], literal=True)
        out.append("\\&" + line if line.startswith((".", "'")) else line)
    return out + ([".fi"] if in_definition else [".fi", ".RE"])


def blocks_of(lines):
    """Runs of non-blank lines; a code block keeps its blank lines."""
    blocks = []
    current = []
    for line in lines + [""]:
        if line.strip():
            current.append(line.rstrip())
            continue
        if current:
            code = all(line.startswith("    ") for line in current)
            if code and blocks and blocks[-1][0] == "code" and blocks[-1][2]:
                blocks[-1][1].extend([""] + current)
            else:
                blocks.append(["code" if code else "text", current, code])
            current = []
    return [(kind, block) for kind, block, _ in blocks]


def list_items(block, marker):
    """Splits a list block into items: a line that matches marker starts one."""
    items = []
    for line in block:
        m = marker.match(line)
        if m:
            items.append((m, [line[m.end():]]))
        elif items and line.startswith(" "):
            items[-1][1].append(line)
        else:
            raise Unsupported("list line not indented: " + line)
    return items


def convert(section):
    out = []
    heading = None
    in_definition = False
    for kind, block in blocks_of(section):
        first = block[0]
        if kind == "code":
            # Indented by six spaces, it belongs to the definition above.
            in_definition = in_definition and all(line.startswith("      ") for line in block
                                                  if line)
            out += code_lines(block, 6 if in_definition else 4, in_definition)
            continue
        if first.startswith("#"):
            if not first.startswith("### ") or len(block) > 1:
                raise Unsupported("heading: " + first)
            heading = first[4:].strip()
            out.append('.SH "' + heading.upper().replace('"', "") + '"')
            in_definition = False
            continue
        if first.lstrip().startswith("|") or first.lstrip().startswith("<"):
            raise Unsupported("a table or HTML: " + first)
        if heading == "NAME":
            # whatis(1) and apropos(1) read this line: plain "name \- summary".
            text = " ".join(line.strip() for line in block).replace("`", "")
            title, dash, summary = text.partition(" - ")
            if not dash or out[-1] != '.SH "NAME"':
                raise Unsupported("NAME wants one line 'name - summary': " + text)
            out.append(escape(title, literal=True) + " \\- " + escape(summary))
            continue
        if first.startswith("  ") and in_definition:
            # A further paragraph of the definition above.
            out += [".IP"] + text_lines(block)
            continue
        if len(block) > 1 and block[1].startswith(": "):
            # A line is a term when the next one opens its text with ": ";
            # any other line goes on with the text before it.
            items = []
            for k, line in enumerate(block):
                if line.startswith(": "):
                    items[-1][1].append(line[2:])
                elif k + 1 < len(block) and block[k + 1].startswith(": ") or not items:
                    items.append((line, []))
                else:
                    items[-1][1].append(line)
            for term, body in items:
                if not body:
                    raise Unsupported("definition without text: " + term)
                out += [".TP", *text_lines([term]), *text_lines(body)]
            in_definition = True
            continue
        in_definition = False
        if first.startswith(("- ", "* ")):
            for _, item in list_items(block, re.compile(r"^[-*] ")):
                out += [".IP \\(bu 2", *text_lines(item)]
            continue
        if NUMBERED.match(first):
            for m, item in list_items(block, NUMBERED):
                out += [".IP " + m.group(1) + ". 4", *text_lines(item)]
            continue
        out += [".PP", *text_lines(block)]
    return out


def main(argv):
    if len(argv) not in (4, 5):
        sys.exit(__doc__.split("\n\n")[1])
    readme, version, out_path = argv[1], argv[2], argv[3]
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    try:
        section, name, number = section_of(text, os.path.basename(out_path))
        body = convert(section)
    except Unsupported as e:
        sys.exit("%s: the manual section cannot be turned into a manual page: %s" % (readme, e))
    page = "\n".join(['.\\" Generated from README.md by scripts/readme2man.py; edit the README.',
                      '.TH "%s" "%s" "" "%s" "User Commands"' % (
                          name.upper(), number, "ado2bexarinth " + version),
                      # Ragged right and no hyphenation: long options and
                      # code stay whole, and no line is stretched.
                      ".ad l", ".nh",
                      *body]) + "\n"
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(page)
    if len(argv) == 5:
        # Compressed as Debian installs manual pages; mtime 0 keeps it the
        # same from build to build.
        with open(argv[4], "wb") as raw, gzip.GzipFile(
                filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as gz:
            gz.write(page.encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv)
