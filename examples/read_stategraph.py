#!/usr/bin/env python3
"""A reader of the state-graph format, written from its description in stategraph(5).

Reads a document (the file named, or standard input) a line at a time, checks every rule, and
prints its canonical parse as JSON, one state a line, as it goes; on a broken document it reports
the first broken rule on standard error as NAME:LINE: RULE: what is wrong, and exits 1 (the JSON
printed so far is then not to be used). It holds the 2048 titles, the first links to states whose
title is still to come, and one line, whatever the document's size. Bytes that are not UTF-8 are
kept as Python's "surrogateescape" keeps them, which json writes as the escapes \\udc80 to \\udcff.

    stategraph | python3 examples/read_stategraph.py
    stategraph-conformance run --lines --json -- python3 examples/read_stategraph.py
"""
import json
import re
import sys

STATES = 2048
LONGEST = 1024  # bytes of a line, its line end left out
NUMBER = rb"(0|[1-9][0-9]{0,3})"
LABEL = re.compile(rb":st_" + NUMBER)
TITLE = re.compile(rb"[A-Za-z]{1,31}")
TARGET = re.compile(rb"st_" + NUMBER)
MARK_BEFORE_THE_END = re.compile(rb"[.!?].", re.DOTALL)
# The rule that a line too long or holding a NUL breaks, by its first byte.
KINDS = {b":": "label", b"$": "title", b"|": "sentence", b">": "link"}


class Broken(Exception):
    def __init__(self, line, rule, what):
        super().__init__(f"{line}: {rule}: {what}")


def decoded(raw):
    return raw.decode("utf-8", "surrogateescape")


def read(stream, out):
    titles = [None] * STATES
    pending = {}  # target: [first title, its line, the first line naming it by another title]
    state, expect, crlf, number = -1, "label", False, 0
    for number, raw in enumerate(iter(lambda: stream.readline(LONGEST + 3), b""), 1):
        if not raw.endswith(b"\n"):
            if number == 1 and b"\r" in raw:
                raise Broken(number, "line-end", "the lines end with CR alone")
            if len(raw) > LONGEST + 2:
                raise Broken(number, KINDS.get(raw[:1], "line"), "the line is too long")
            raise Broken(number, "line-end", "the last line has no line end")
        line = raw[:-1]
        if number == 1:
            crlf = line.endswith(b"\r")
            if line[:-1 if crlf else None].count(b"\r") >= 2:
                raise Broken(number, "line-end", "the lines end with CR alone")
        elif line.endswith(b"\r") != crlf:
            raise Broken(number, "line-end", "the line end is not the first line's")
        line = line[:-1] if crlf else line
        kind = line[:1]
        if len(line) > LONGEST:
            raise Broken(number, KINDS.get(raw[:1], "line"), "the line is too long")
        if b"\0" in line:
            raise Broken(number, KINDS.get(raw[:1], "line"), "the line holds a NUL byte")
        if number == 1 and line.startswith(b"\xef\xbb\xbf"):
            raise Broken(number, "byte-order-mark", "the document starts with a byte-order mark")
        if kind == b":":
            if state == STATES - 1 and expect == "link_or_label":
                raise Broken(number, "order", "the document goes on after the last state")
            match = LABEL.fullmatch(line)
            k = int(match.group(1)) if match else STATES
            if k >= STATES:
                raise Broken(number, "label", "the label line names no state")
            if state >= 0 and expect != "link_or_label":
                raise Broken(number, "record", f"state {state} lacks a line before this label line")
            if k != state + 1:
                raise Broken(number, "order", f"the label line of another state than {state + 1}")
            out.write("]},\n" if state >= 0 else '{"states":[\n')
            state, expect = state + 1, "title"
            out.write(f'{{"state":{state},')
        elif kind == b"$":
            if expect != "title":
                raise Broken(number, "record", "a title line out of place")
            title = line[1:]
            if TITLE.fullmatch(title) is None:
                raise Broken(number, "title", "the title is not 1 to 31 ASCII letters")
            first_title, first_line, other_line = pending.pop(state, (title, 0, 0))
            if first_title != title or other_line:
                raise Broken(first_line if first_title != title else other_line, "link-title",
                             f"the link names state {state} by another title")
            titles[state], expect = title, "first_text"
            out.write(f'"title":{json.dumps(decoded(title))},"texts":[')
        elif kind == b"|":
            if expect not in ("first_text", "text_or_link"):
                raise Broken(number, "record", "a text line out of place")
            sentence = line[1:]
            if not b"A" <= sentence[:1] <= b"Z" or b"\r" in sentence:
                raise Broken(number, "sentence", "no capital A-Z first, or a CR inside")
            if MARK_BEFORE_THE_END.search(sentence):
                raise Broken(number, "sentence", "the sentence goes on after an end mark")
            out.write(("," if expect == "text_or_link" else "") + json.dumps(decoded(sentence)))
            expect = "text_or_link"
        elif kind == b">":
            if expect not in ("text_or_link", "link_or_label"):
                raise Broken(number, "record", "a link line out of place")
            title, _, label = line[1:].partition(b">")
            match = TARGET.fullmatch(label)
            target = int(match.group(1)) if match else STATES
            if target >= STATES:
                raise Broken(number, "link", "the link line names no state")
            if TITLE.fullmatch(title) is None:
                raise Broken(number, "link", "the link's title is not 1 to 31 ASCII letters")
            if target <= state and titles[target] != title:
                raise Broken(number, "link-title", f"the link names state {target} otherwise")
            if target > state:
                first = pending.setdefault(target, [title, number, 0])
                if first[0] != title and not first[2]:
                    first[2] = number
            out.write(("," if expect == "link_or_label" else '],"links":[') + str(target))
            expect = "link_or_label"
        else:
            raise Broken(number, "line", "the line is no label, title, text or link line")
    if number == 0:
        raise Broken(1, "empty", "the document is empty")
    if state < STATES - 1 or expect != "link_or_label":
        raise Broken(number, "end", f"the document ends inside or after state {state}")
    out.write("]}\n]}\n")


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else "(standard input)"
    stream = open(name, "rb") if len(sys.argv) > 1 else sys.stdin.buffer
    try:
        read(stream, sys.stdout)
    except Broken as problem:
        print(f"{name}:{problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
