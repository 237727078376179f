#!/usr/bin/python3
"""Writes the corpora and query files that every engine of the peer benchmark reads.

  prepare_corpus.py docs CORPUS OUT_JSONL
  prepare_corpus.py queries CORPUS_JSONL DOCS QUERIES_PER_CLASS OUT_TSV

A corpus is a JSONL file, one {"id": ..., "body": ...} per line. Bodies are ASCII: every other
character becomes a space, so that each engine's own "lower-cased alphanumeric words" tokenizer
cuts exactly the same words (they disagree on what a non-ASCII letter is).

A query file has one query per line, `class<TAB>op<TAB>word word ...`, op being term, and, or,
phrase, fuzzy (the terms within one edit of the word, no transpositions, all scoring alike) or
prefix (the terms beginning with the word, all scoring alike). The classes are drawn from the term statistics of the first DOCS documents with a
fixed seed, so one corpus and one cap always give the same queries.
"""

import collections
import json
import random
import re
import sys
import tarfile

KERNEL_TARBALL = "/usr/src/linux-source-6.1.tar.xz"
WORD_LIST = "/usr/share/dict/american-english"
KERNEL_LINES_PER_DOC = 80
ZIPF_DOCS = 1_000_000
ZIPF_WORDS = (100, 300)
SEED = 2026

NON_ASCII = re.compile(r"[^\x00-\x7f]")
WORD = re.compile(r"[a-z0-9]+")


def ascii_text(text):
    return NON_ASCII.sub(" ", text)


def kernel_docs():
    """The tarball's text files (valid UTF-8, no NUL byte) cut into documents of
    KERNEL_LINES_PER_DOC lines, in the tarball's order."""
    with tarfile.open(KERNEL_TARBALL, mode="r|xz") as tar:
        for member in tar:
            if not member.isfile() or member.size == 0:
                continue
            data = tar.extractfile(member).read()
            if b"\0" in data:
                continue
            try:
                text = data.decode("utf-8")
            except UnicodeDecodeError:
                continue
            lines = ascii_text(text).splitlines(keepends=True)
            for chunk, start in enumerate(range(0, len(lines), KERNEL_LINES_PER_DOC)):
                body = "".join(lines[start:start + KERNEL_LINES_PER_DOC])
                yield f"{member.name}#{chunk}", body


def zipf_vocabulary():
    words = set()
    with open(WORD_LIST, encoding="utf-8") as f:
        for line in f:
            word = line.strip().lower()
            if re.fullmatch(r"[a-z]+", word):
                words.add(word)
    vocabulary = sorted(words)
    # The rank of a word has nothing to do with its spelling.
    random.Random(SEED).shuffle(vocabulary)
    return vocabulary


def zipf_docs():
    """ZIPF_DOCS documents of ZIPF_WORDS words drawn with probability 1/rank."""
    vocabulary = zipf_vocabulary()
    cumulative = []
    total = 0.0
    for rank in range(1, len(vocabulary) + 1):
        total += 1.0 / rank
        cumulative.append(total)
    rng = random.Random(SEED)
    for number in range(ZIPF_DOCS):
        length = rng.randint(*ZIPF_WORDS)
        words = rng.choices(vocabulary, cum_weights=cumulative, k=length)
        yield f"zipf-{number}", " ".join(words)


def write_docs(corpus, out_path):
    source = {"kernel": kernel_docs, "zipf": zipf_docs}[corpus]
    count = 0
    size = 0
    with open(out_path, "w", encoding="ascii") as out:
        for doc_id, body in source():
            out.write(json.dumps({"id": doc_id, "body": body}))
            out.write("\n")
            count += 1
            size += len(body)
    print(f"{corpus}: {count} documents, {size / 1e6:.1f} MB of text", file=sys.stderr)


def read_bodies(jsonl_path, limit):
    with open(jsonl_path, encoding="ascii") as f:
        for number, line in enumerate(f):
            if number >= limit:
                break
            yield json.loads(line)["body"]


def band(ranked, df, num_docs, low, high, minimum=20):
    """The terms whose document frequency lies in [low, high] x num_docs; when fewer than
    `minimum` do, the `minimum` terms of the ranking nearest to the band's upper end."""
    inside = [t for t in ranked if low * num_docs <= df[t] <= high * num_docs]
    if len(inside) >= minimum:
        return inside
    first = next((i for i, t in enumerate(ranked) if df[t] <= high * num_docs), len(ranked))
    first = max(0, min(first, len(ranked) - minimum))
    return ranked[first:first + minimum]


def write_queries(jsonl_path, limit, per_class, out_path):
    df = collections.Counter()
    rng = random.Random(SEED)
    num_docs = 0
    # Phrases are adjacent word pairs taken from documents sampled as they stream by.
    phrase_odds = 0.0
    phrases = []
    for body in read_bodies(jsonl_path, limit):
        words = WORD.findall(body.lower())
        df.update(set(words))
        num_docs += 1
        if len(words) >= 2 and rng.random() < max(0.01, 4.0 * per_class / max(1, limit)):
            at = rng.randrange(len(words) - 1)
            phrases.append((words[at], words[at + 1]))
    ranked = sorted(df, key=lambda t: (-df[t], t))
    rare = band(ranked, df, num_docs, 1 / 20000, 1 / 2000)
    common = ranked[:30]
    medium = band(ranked, df, num_docs, 0.01, 0.30, minimum=200)
    mixed = band(ranked, df, num_docs, 0.001, 0.30, minimum=200)
    lines = []
    for _ in range(per_class):
        lines.append(("rare term", "term", [rng.choice(rare)]))
    for _ in range(per_class):
        lines.append(("common term", "term", [rng.choice(common)]))
    for _ in range(per_class):
        lines.append(("2-term AND", "and", rng.sample(medium, 2)))
    for _ in range(per_class):
        lines.append(("2-term OR", "or", rng.sample(medium, 2)))
    for _ in range(per_class):
        lines.append(("5-term OR", "or", rng.sample(mixed, 5)))
    for _ in range(per_class):
        lines.append(("phrase", "phrase", list(rng.choice(phrases))))
    # Words long enough that one edit still leaves them words of their own, and the first five
    # letters of frequent long words, which begin many terms.
    fuzzy = [t for t in medium if len(t) >= 5] or medium
    prefixes = sorted({t[:5] for t in ranked[:400] if len(t) >= 6}) or [ranked[0]]
    for _ in range(per_class):
        lines.append(("fuzzy d=1", "fuzzy", [rng.choice(fuzzy)]))
    for _ in range(per_class):
        lines.append(("prefix", "prefix", [rng.choice(prefixes)]))
    with open(out_path, "w", encoding="ascii") as out:
        for name, op, words in lines:
            out.write(f"{name}\t{op}\t{' '.join(words)}\n")
    print(f"queries: {len(lines)} over {num_docs} documents, {len(df)} distinct words",
          file=sys.stderr)


def main(argv):
    if len(argv) == 4 and argv[1] == "docs":
        write_docs(argv[2], argv[3])
    elif len(argv) == 6 and argv[1] == "queries":
        write_queries(argv[2], int(argv[3]), int(argv[4]), argv[5])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
