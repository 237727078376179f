#!/usr/bin/env python3
"""Writes the repository's own Markdown and C++ files as JSON lines for files_schema.json.

Usage: repo_corpus.py REPOSITORY > docs.jsonl
"""
import json
import os
import sys

SUFFIXES = {".md": "/doc/md", ".h": "/source/h", ".cc": "/source/cc"}
SKIPPED = {".git", "build"}


def title_of(text, suffix):
    """The first heading of a Markdown file, the first comment line of a source file."""
    for line in text.splitlines():
        line = line.strip()
        if suffix == ".md" and line.startswith("#"):
            return line.lstrip("#").strip()
        if suffix != ".md" and line.startswith("//"):
            return line.lstrip("/").strip()
    return ""


def main():
    root = sys.argv[1]
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED and not d.startswith("."))
        for name in sorted(files):
            suffix = os.path.splitext(name)[1]
            if suffix not in SUFFIXES:
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as file:
                text = file.read()
            print(json.dumps({
                "path": os.path.relpath(path, root),
                "title": title_of(text, suffix),
                "body": text,
                "kind": SUFFIXES[suffix],
                "lines": text.count("\n"),
            }, ensure_ascii=False))


if __name__ == "__main__":
    main()
