#!/usr/bin/env python3
"""Checks the inline links of Markdown files:
    python3 scripts/lib/links.py FILE.md...
Every `[text](target)` (and `![alt](target)`) outside fenced code blocks and
inline code must resolve: a relative target must exist beside the file that
names it, and a `#fragment`, alone or after a Markdown target, must be the
anchor of one of that file's headings as GitHub makes them (lower case,
punctuation but hyphens and underscores dropped, each space a hyphen, a
repeated heading's anchor with -1, -2, ... after it). http(s) and mailto
targets are not followed. Prints one line for each broken link and exits 1
when there is any."""
import os
import re
import sys
import unicodedata
import urllib.parse

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
HEADING = re.compile(r"^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$")
SETEXT = re.compile(r"^ {0,3}(=+|-+)[ \t]*$")
# [text](target) or [text](<target>), with an optional title; the text may
# run over lines and hold brackets one level deep.
LINK = re.compile(
    r"!?\[((?:[^\[\]]|\[[^\[\]]*\])*)\]"
    r"\(\s*(<[^<>\n]*>|[^\s()<>]*(?:\([^\s()]*\)[^\s()<>]*)*)"
    r"(?:\s+(?:\"[^\"]*\"|'[^']*'|\([^)]*\)))?\s*\)"
)
HTML_ANCHOR = re.compile(r"<a\s[^>]*\b(?:name|id)\s*=\s*[\"']([^\"']+)[\"']", re.IGNORECASE)
SKIPPED = re.compile(r"^(?:https?:|mailto:)", re.IGNORECASE)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose(text):
    """The text with fenced code blocks and inline code blanked out (newlines
    kept), so that offsets and line numbers stay those of the file."""
    lines = text.split("\n")
    out = []
    fence = None
    for line in lines:
        match = FENCE.match(line)
        if fence is None and match:
            fence = match.group(1)
            out.append("")
        elif fence is not None:
            if match and match.group(1)[0] == fence[0] and len(match.group(1)) >= len(fence) \
                    and line.strip() == match.group(1):
                fence = None
            out.append("")
        else:
            out.append(line)
    masked = "\n".join(out)
    # Inline code: a run of backticks up to the next run of the same length.
    chars = list(masked)
    position = 0
    while True:
        opening = re.compile(r"`+").search(masked, position)
        if not opening:
            break
        run = opening.group(0)
        closing = re.compile(r"(?<!`)" + run + r"(?!`)").search(masked, opening.end())
        if closing and re.search(r"\n[ \t]*\n", masked[opening.end():closing.start()]):
            closing = None  # inline code ends with its paragraph
        if not closing:
            position = opening.end()
            continue
        for index in range(opening.start(), closing.end()):
            if chars[index] != "\n":
                chars[index] = " "
        position = closing.end()
    return "".join(chars), out


def plain(heading):
    """A heading's text as GitHub renders it, before the anchor is made."""
    text = re.sub(r"`+([^`]*)`+", r"\1", heading)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"<[^>]+>", "", text)
    text = re.sub(r"(\*+|_+)(\S(?:.*?\S)?)\1", r"\2", text)
    return text.strip()


def slug(text):
    kept = []
    for char in text.lower():
        if char in "-_ " or char.isalnum() or unicodedata.category(char).startswith("M"):
            kept.append(char)
    return "".join(kept).replace(" ", "-")


def anchors(path, cache={}):
    if path in cache:
        return cache[path]
    with open(path, encoding="utf-8") as file:
        text = file.read()
    _, lines = prose(text)
    found = set()
    counts = {}
    previous = ""
    for line in lines:
        heading = None
        match = HEADING.match(line)
        if match and not line.lstrip().startswith("#" * 7):
            heading = match.group(2) or ""
        elif SETEXT.match(line) and previous.strip() and not HEADING.match(previous) \
                and not previous.lstrip().startswith(("-", "*", "|", ">")):
            heading = previous.strip()
        if heading is not None:
            base = slug(plain(heading))
            anchor = base if base not in counts else f"{base}-{counts[base]}"
            counts[base] = counts.get(base, 0) + 1
            found.add(anchor)
        found.update(HTML_ANCHOR.findall(line))
        previous = line
    cache[path] = found
    return found


def check(path):
    """The links of one file, and what is wrong with each broken one."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    masked, _ = prose(text)
    links = 0
    broken = []
    for match in LINK.finditer(masked):
        target = match.group(2)
        if target.startswith("<") and target.endswith(">"):
            target = target[1:-1]
        links += 1
        line = masked.count("\n", 0, match.start()) + 1
        why = None
        if SKIPPED.match(target):
            continue
        if not target:
            why = "empty target"
        elif SCHEME.match(target):
            why = "a scheme that is not checked here"
        else:
            name, _, fragment = target.partition("#")
            name = urllib.parse.unquote(name)
            fragment = urllib.parse.unquote(fragment)
            if name.startswith("/"):
                why = "an absolute path; give it relative to the file"
            else:
                resolved = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name \
                    else path
                if not os.path.exists(resolved):
                    why = f"no such file: {resolved}"
                elif fragment and os.path.isdir(resolved):
                    why = "a fragment on a folder"
                elif fragment and resolved.lower().endswith((".md", ".markdown")) \
                        and fragment not in anchors(resolved):
                    why = f"no heading of {resolved} has the anchor #{fragment}"
        if why:
            broken.append(f"{path}:{line}: broken link {target} ({why})")
    return links, broken


def main(paths):
    if not paths:
        print("usage: links.py FILE.md...", file=sys.stderr)
        return 2
    total = 0
    problems = []
    for path in paths:
        try:
            links, broken = check(path)
        except OSError as error:
            problems.append(f"{path}:0: cannot be read ({error.strerror})")
            continue
        total += links
        problems.extend(broken)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"links: {total} links in {len(paths)} files, all resolve")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
