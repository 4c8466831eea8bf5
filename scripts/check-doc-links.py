#!/usr/bin/env python3
"""Checks that every relative link of the documents (README.md and docs/*.md, or the
files named) leads to a file that exists, and to a heading of it where the link names
one (#heading, as the repository's web pages make those names). Web addresses are not
followed. Prints each broken link and exits with status 1 when there is any."""

import re
import sys
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
LINK = re.compile(r"!?\[[^\]]*\]\(\s*([^)\s]+)(?:\s+\"[^\"]*\")?\s*\)")


def prose(text):
    """The text without code blocks, inline code and comments, whose brackets are no links."""
    kept, fenced = [], False
    for line in text.split("\n"):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            kept.append("")
        elif fenced or line.startswith("    ") or line.startswith("\t"):
            kept.append("")
        else:
            kept.append(line)
    text = "\n".join(kept)
    text = re.sub(r"<!--.*?-->", "", text, flags=re.S)
    return re.sub(r"`[^`]*`", "", text)


def anchors(path):
    """The names the web pages give the headings of a Markdown file."""
    names, seen = set(), {}
    for line in prose(path.read_text(encoding="utf-8")).split("\n"):
        heading = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not heading:
            continue
        name = re.sub(r"[^\w\- ]", "", heading.group(1).lower()).replace(" ", "-")
        count = seen.get(name, 0)
        seen[name] = count + 1
        names.add(name if count == 0 else f"{name}-{count}")
    return names


def check(document):
    broken = []
    for target in LINK.findall(prose(document.read_text(encoding="utf-8"))):
        if re.match(r"[a-z][a-z0-9+.-]*:", target, re.I):
            continue  # a web address or mail link
        path, _, anchor = target.partition("#")
        file = (document.parent / path).resolve() if path else document
        if not file.exists():
            broken.append(f"{target}: no such file")
        elif anchor and file.suffix == ".md" and anchor not in anchors(file):
            broken.append(f"{target}: no such heading")
    return [f"{document.relative_to(TOP)}: {b}" for b in broken]


def main(arguments):
    documents = [Path(a).resolve() for a in arguments] or [
        TOP / "README.md",
        *sorted((TOP / "docs").glob("*.md")),
    ]
    broken = [line for document in documents for line in check(document)]
    for line in broken:
        print(line, file=sys.stderr)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
