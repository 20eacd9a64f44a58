#!/usr/bin/env python3
"""A reader of the state-graph format, written from its description in stategraph(5).

Reads a document (the file named, or standard input), checks every rule, and prints its canonical
parse as JSON, one state a line; on a broken document it names the first broken rule on standard
error and exits 1. Bytes that are not UTF-8 are kept as Python's "surrogateescape" keeps them, which
json writes as the escapes \\udc80 to \\udcff.

    stategraph | python3 examples/read_stategraph.py
    stategraph-conformance run --json -- python3 examples/read_stategraph.py
"""
import json
import re
import sys

STATES = 2048
NUMBER = rb"(0|[1-9][0-9]{0,3})"
LABEL = re.compile(rb":st_" + NUMBER)
TITLE = re.compile(rb"\$([A-Za-z]{1,31})")
TEXT = re.compile(rb"\|([A-Z][^\n\r\x00]{0,1022})")
LINK = re.compile(rb">([A-Za-z]{1,31})>st_" + NUMBER)


class Broken(Exception):
    pass


def lines_of(data):
    """The document's lines without their line ends: all LF, or all CR LF."""
    if not data:
        raise Broken("the document is empty")
    if not data.endswith(b"\n"):
        raise Broken("the last line has no line end")
    lines = data[:-1].split(b"\n")
    crlf = lines[0].endswith(b"\r")
    for number, line in enumerate(lines, 1):
        if line.endswith(b"\r") != crlf:
            raise Broken(f"line {number}: its line end is not the first line's")
    return [line[:-1] for line in lines] if crlf else lines


def text(raw):
    return raw.decode("utf-8", "surrogateescape")


def parse(data):
    lines = lines_of(data)
    states, at = [], 0

    def take(pattern, what):
        nonlocal at
        match = pattern.fullmatch(lines[at]) if at < len(lines) else None
        if match is None:
            raise Broken(f"line {at + 1}: expected {what}")
        at += 1
        return match

    for k in range(STATES):
        if int(take(LABEL, f"the label line of state {k}").group(1)) != k:
            raise Broken(f"line {at}: the label line of another state than {k}")
        title = take(TITLE, "a title line of 1 to 31 ASCII letters").group(1)
        texts, links = [], []
        while at < len(lines) and lines[at].startswith(b"|") or not texts:
            sentence = take(TEXT, "a text line").group(1)
            if any(mark in sentence[:-1] for mark in b".!?"):
                raise Broken(f"line {at}: the sentence goes on after an end mark")
            texts.append(sentence)
        while at < len(lines) and lines[at].startswith(b">") or not links:
            match = take(LINK, "a link line")
            target = int(match.group(2))
            if target >= STATES:
                raise Broken(f"line {at}: the link names no state")
            links.append((match.group(1), target, at))
        states.append((title, texts, links))
    if at != len(lines):
        raise Broken(f"line {at + 1}: the document goes on after the last state")
    for _, _, links in states:
        for title, target, line in links:
            if states[target][0] != title:
                raise Broken(f"line {line}: the link names state {target} by another title")
    return states


def main():
    data = open(sys.argv[1], "rb").read() if len(sys.argv) > 1 else sys.stdin.buffer.read()
    try:
        states = parse(data)
    except Broken as problem:
        print(f"read_stategraph: {problem}", file=sys.stderr)
        return 1
    out = ['{"states":[']
    for k, (title, texts, links) in enumerate(states):
        state = {"state": k, "title": text(title), "texts": [text(t) for t in texts],
                 "links": [target for _, target, _ in links]}
        out.append(json.dumps(state, separators=(",", ":")) + ("," if k + 1 < len(states) else ""))
    out.append("]}")
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
