#!/usr/bin/env python3
"""The tree's layout page names every folder and file under src/, and names no
src/ path that is not there.

    layout_named.py PAGE PATH...

PATH is each file under src/ (git ls-files src). A folder is named as
`src/NAME/` (its path, with the closing slash); a file by its path or by its
name in backticks (`installation.cpp`).
"""
import os
import re
import sys


def main():
    page_path, files = sys.argv[1], sys.argv[2:]
    page = open(page_path, encoding="utf-8").read()
    if not files:
        print("layout: no files under src/ given")
        return 1
    folders = sorted({p + "/" for f in files for p in parents(os.path.dirname(f))})
    unnamed = [f for f in folders if f not in page]
    unnamed += [f for f in files
                if f not in page and "`%s`" % os.path.basename(f) not in page]
    known = set(files) | set(folders)
    stale = sorted({p for p in re.findall(r"src/[A-Za-z0-9_./*-]*[A-Za-z0-9_/*-]", page)
                    if not covered(p, known)})
    for path in unnamed:
        print("%s: names nothing of %s" % (page_path, path))
    for path in stale:
        print("%s: names %s, which is not in the tree" % (page_path, path))
    if unnamed or stale:
        return 1
    print("layout: %s names all %d folders and %d files under src/"
          % (page_path, len(folders), len(files)))
    return 0


def parents(folder):
    """The folder itself, then each one above it."""
    while folder not in ("", "."):
        yield folder
        folder = os.path.dirname(folder)


def covered(path, known):
    """A path the page names is in the tree: a file, a folder (with or
    without its slash), or a pattern such as src/exports/*.def."""
    if "*" in path:
        pattern = re.compile("^" + re.escape(path).replace(r"\*", "[^/]*") + "$")
        return any(pattern.match(k) for k in known)
    return path in known or path + "/" in known


if __name__ == "__main__":
    sys.exit(main())
