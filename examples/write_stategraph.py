#!/usr/bin/env python3
"""A writer of the state-graph format, written from its description in stategraph(5).

Reads one JSON value, a document's canonical parse as stategraph-check --json prints it (any
layout and member order will do), from the file named or standard input, and writes that document
to standard output, its lines ending with LF, or with CR LF after --crlf. Strings become bytes as
the readers make them: UTF-8, each lone surrogate \\udc80 to \\udcff standing for the byte 0x80
to 0xff. It refuses every value that is not the canonical parse of a valid document: it reports
the first problem on standard error as write_stategraph.py: WHERE: RULE: what is wrong, WHERE a
path such as states[5].texts[1] (or line N, when the input is not JSON), and exits 1; what it
wrote so far is then not to be used. RULE is json; shape (a wrong type, a member missing or one
too many); escape (a string that no bytes are written as, such as \ud800, or \udcc3\udca9,
which is C3 A9, written as itself); or the name of the document's rule broken: order, end,
record, title, sentence, link. A problem with the JSON itself outranks the others, so an input
cut short says json, not end. It decodes one state at a time, keeps the 2048 titles, and holds
a record whose links lead to a later state until that state's title has come.

    stategraph | stategraph-check --json | python3 examples/write_stategraph.py | stategraph-check
"""
import array
import collections
import json
import os
import re
import sys

STATES = 2048
# Bytes read or written at a time, at the least: a pipe's capacity; larger ones were slower here,
# each being new memory to fault in.
CHUNK = 1 << 16
NAME = "write_stategraph.py"
USAGE = f"usage: {NAME} [--crlf] [--] [FILE | -]\n"
HELP = """
Writes the state-graph document whose canonical JSON is in FILE (standard input without it, or
with -) to standard output. Exit status: 0 when it was written; 1 when the input is not the
canonical JSON of a valid document (standard output is then not to be used); 2 for a usage
error or a file that cannot be read or written.

      --crlf           end every line with CR LF instead of LF
  -h, --help           show this help and exit
"""
MEMBERS = ("state", "title", "texts", "links")
SPACE = re.compile(r"[ \t\n\r]*")
STRING = re.compile(r'"(?:[^"\\\x00-\x1f]++|\\(?:["\\/bfnrt]|u[0-9A-Fa-f]{4}))*+')
NUMBER = re.compile(r"-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][-+]?[0-9]+)?")
# Array elements that hold no array or object, each with its comma: skip reads a run of them in
# one match rather than token by token. One cut by the text's end has no comma yet, and is left
# to token, which reads on.
SCALARS = re.compile(r'(?:[ \t\n\r]*+(?:"(?:[^"\\\x00-\x1f]++|\\(?:["\\/bfnrt]|u[0-9A-Fa-f]{4}))*+"'
                     r"|-?+(?:0|[1-9][0-9]*+)(?:\.[0-9]++)?+(?:[eE][-+]?+[0-9]++)?+"
                     r"|true|false|null)[ \t\n\r]*+,)*+")
NUMBER_PARTS = re.compile(r"(-?)([0-9]+)(?:\.([0-9]+))?(?:[eE]([-+]?)0*([0-9]*))?")
WORD = re.compile(r"[A-Za-z]*")
NAMELIKE = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
TITLE = re.compile(r"[A-Za-z]{1,31}")
# A state's texts joined by "\n|", checked in one pass; the first alternative stops at 1023 bytes
# with an end mark, the second at 1023 without one, so a longer sentence matches neither.
SENTENCE = rb"[A-Z](?:[^\n\r\0.!?]{0,1021}+[.!?]|[^\n\r\0.!?]{0,1022}+(?![^\n]))"
SENTENCES = re.compile(SENTENCE + rb"(?:\n\|" + SENTENCE + rb")*")
MARK_BEFORE_THE_END = re.compile(rb"[.!?].", re.DOTALL)


class NotJson(Exception):
    def __init__(self, line, what):
        super().__init__(f"line {line}: json: {what}")


class Refused(Exception):
    def __init__(self, where, rule, what):
        super().__init__(f"{where}: {rule}: {what}")


class Marker:
    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return self.name


# What a number may stand for besides a small int: exact integers only, since a float would
# take 2047.0000000000000001 for 2047.
FAR = Marker("an integer far out of range")
FRACTION = Marker("a number that is no integer")
DEEP = Marker("values nested too deep to decode")


def exact(text):
    sign, whole, fraction, down, exponent = NUMBER_PARTS.fullmatch(text).groups()
    fraction, down, exponent = fraction or "", down or "", exponent or "0"
    digits = (whole + fraction).lstrip("0")
    if not digits:
        return 0
    if len(exponent) > 9:  # int() of it could take long; only a billion digits could undo it
        return FRACTION if down == "-" else FAR
    shift = int(down + exponent) - len(fraction) + len(digits) - len(digits.rstrip("0"))
    digits = digits.rstrip("0")
    if shift < 0:
        return FRACTION
    if len(digits) + shift > 9:
        return FAR
    return int(sign + digits) * 10**shift


def pairs(members):
    value = dict(members)
    if len(value) < len(members):
        raise ValueError("a member named twice")  # found again, with its line, by Source.skip
    return value


def constant(name):
    raise ValueError(f"{name} is not JSON")


FAST = json.JSONDecoder(object_pairs_hook=pairs, parse_float=exact, parse_constant=constant)
EXACT = json.JSONDecoder(object_pairs_hook=pairs, parse_float=exact, parse_int=exact,
                         parse_constant=constant)


def encoded(text):
    """The bytes that text stands for, or None when no document's bytes are written as text."""
    try:
        return text.encode("utf-8")
    except UnicodeEncodeError:
        pass
    try:
        raw = text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        return None
    # \udcc3\udca9 would be C3 A9, which the canonical JSON writes as the one character e-acute.
    return raw if raw.decode("utf-8", "surrogateescape") == text else None


def member(name):
    if len(name) <= 40 and NAMELIKE.fullmatch(name):
        return "." + name
    return f"[{json.dumps(name[:40])}{'...' if len(name) > 40 else ''}]"


class Source:
    """The input's text, read in chunks and decoded, and where the reading is in it."""

    def __init__(self, stream):
        self.stream, self.text, self.at, self.line = stream, "", 0, 1
        self.carry, self.eof, self.bad, self.keep = b"", False, False, None

    def fail(self, what, at=None):
        at = self.at if at is None else at
        raise NotJson(self.line + self.text.count("\n", 0, at), what)

    def more(self):
        """Reads on, forgetting the text before the reading (or before keep); False at the end.
        It reads at least as much as it keeps, so that reading again from the same start, or
        keeping a value whole, costs time in proportion to its size."""
        if self.bad:
            self.fail("the input is not UTF-8", len(self.text))
        if self.eof:
            return False
        cut = self.at if self.keep is None else self.keep
        self.line += self.text.count("\n", 0, cut)
        self.text, self.at = self.text[cut:], self.at - cut
        self.keep = None if self.keep is None else 0
        new = self.stream.read(max(len(self.text), CHUNK))
        data, self.carry, self.eof = self.carry + new, b"", not new
        try:
            self.text += data.decode("utf-8")
        except UnicodeDecodeError as problem:
            self.text += data[:problem.start].decode("utf-8")
            if problem.reason == "unexpected end of data" and not self.eof:
                self.carry = data[problem.start:]  # a character cut by the chunk's end
            else:
                self.bad = True  # met once the reading gets there, after what comes before
        return True

    def next(self):
        """The next character after white space, or "" at the end of the input."""
        while True:
            self.at = SPACE.match(self.text, self.at).end()
            if self.at < len(self.text):
                return self.text[self.at]
            if not self.more():
                return ""

    def token(self):
        """The next token: ("string", its value), ("value", None), or (one of {}[]:, None)."""
        c = self.next()
        if c == "":
            self.fail("the input ends inside the JSON value")
        if c in "{}[]:,":
            self.at += 1
            return c, None
        pattern = STRING if c == '"' else NUMBER if c in "-0123456789" else WORD
        while True:  # read on while the token might reach past the text read
            match = pattern.match(self.text, self.at)
            end = match.end() if match else self.at
            if len(self.text) - end > 5 or not self.more():
                break
        if c == '"':
            if end == len(self.text):
                self.fail("the input ends inside a string")
            if self.text[end] != '"':
                self.fail("a control character or a wrong escape in a string", end)
            value = json.decoder.scanstring(self.text, self.at + 1)[0]
            self.at = end + 1
            return "string", value
        word = self.text[self.at:end]
        if match and end > self.at and (pattern is NUMBER or word in ("true", "false", "null")):
            self.at = end
            return "value", None
        if word in ("NaN", "Infinity") or self.text.startswith("-Infinity", self.at):
            self.fail("NaN and Infinity are not JSON")
        if c in "'/\ufeff":
            self.fail({"'": "single quotes are not JSON", "/": "comments are not JSON",
                       "\ufeff": "a byte-order mark is not JSON"}[c])
        self.fail(f"{ascii(self.text[self.at:self.at + 12])} is not JSON here")

    def member(self, names, kind, value):
        """Reads past a member's name and colon; its name and the first token of its value."""
        if kind != "string":
            self.fail("a member's name (a string) should come here")
        if value in names:
            self.fail(f"the member name {json.dumps(value[:40])} comes twice in one object")
        names.add(value)
        if self.token()[0] != ":":
            self.fail("a ':' should come here")
        return (value, *self.token())

    def skip(self, kind, value):
        """Reads past the value that starts with the token given, checking it is JSON: it holds
        the member names of each object it is inside, and no other part of the value."""
        inside = []  # for each array None, for each object its names so far
        while True:
            if kind in "{[":
                close, start = "}" if kind == "{" else "]", self.at
                if kind == "[":
                    self.at = SCALARS.match(self.text, self.at).end()
                ran, (kind, value) = self.at > start, self.token()
                if kind != close or ran:  # after a run, a close follows a comma
                    inside.append(set() if close == "}" else None)
                    if close == "}":
                        kind, value = self.member(inside[-1], kind, value)[1:]
                    continue
            elif kind not in ("string", "value"):
                self.fail(f"a value should come here, not {kind!r}", self.at - 1)
            while inside:
                kind, value = self.token()
                if kind == ",":
                    if inside[-1] is None:
                        self.at = SCALARS.match(self.text, self.at).end()
                    kind, value = self.token()
                    if inside[-1] is not None:
                        kind, value = self.member(inside[-1], kind, value)[1:]
                    break
                if kind != ("]" if inside[-1] is None else "}"):
                    self.fail("a ',' or the value's end should come here", self.at - 1)
                inside.pop()
            else:
                return

    def element(self):
        """The next value, decoded whole; DEEP for JSON nested too deep to decode."""
        c, start = self.next(), self.at
        while True:
            if c == "{" and self.text.find("}", start) < 0 and self.more():
                start = self.at  # no object ends in the text read: read on before decoding
                continue
            try:
                value, end = FAST.raw_decode(self.text, start)
                if end < len(self.text) or self.eof:
                    self.at = end
                    return value
                cut = True  # a number may go on
            except json.JSONDecodeError as problem:
                cut = problem.pos >= len(self.text) - 16 or problem.msg.startswith("Unterminated")
            except (RecursionError, ValueError):
                cut = False
            if not cut or not self.more():
                break
            start = self.at
        # Decoding failed: find out why, exactly and with the line, reading token by token.
        self.keep = start
        try:
            self.skip(*self.token())
            start = self.keep
        finally:
            self.keep = None
        try:
            return EXACT.raw_decode(self.text, start)[0]
        except RecursionError:
            return DEEP
        except ValueError:  # never met: skip read it as JSON; but no traceback for any input
            self.fail("JSON that cannot be decoded", start)


class Output:
    """Writes each record once the titles of its links' targets have come, in order."""

    def __init__(self, stream, end):
        self.stream, self.end = stream, end
        self.lines = [None] * STATES  # the link line to each state, once its title has come
        self.held = collections.deque()  # (record less its links, links, its largest target)
        self.parts, self.size = [], 0

    def state(self, i, value):
        """Checks state i and writes what can be; the first problem, or None."""
        at = f"states[{i}]"
        if i >= STATES:
            return at, "order", f"more than {STATES} states"
        if value is DEEP:
            return at, "shape", "the state nests values deeper than a state can"
        if type(value) is not dict:
            return at, "shape", "the state is not an object of members state, title, texts, links"
        for name in value:
            if name not in MEMBERS:
                return at + member(name), "shape", "a member that a state does not hold"
        for name in MEMBERS:
            if name not in value:
                return at, "shape", f"the state has no member {name}"
        number, title, texts, links = (value[name] for name in MEMBERS)
        if type(number) is not int and number is not FAR:
            return at + ".state", "shape", "the state's number is not an integer"
        if type(title) is not str:
            return at + ".title", "shape", "the title is not a string"
        if type(texts) is not list:
            return at + ".texts", "shape", "texts is not an array"
        try:
            joined = "\n|".join(texts)
        except TypeError:
            k = next(k for k, text in enumerate(texts) if type(text) is not str)
            return f"{at}.texts[{k}]", "shape", "the text is not a string"
        if type(links) is not list:
            return at + ".links", "shape", "links is not an array"
        if not set(map(type, links)) <= {int}:
            for k, link in enumerate(links):
                if type(link) is not int and link is not FAR:
                    return f"{at}.links[{k}]", "shape", "the link is not an integer"
            links = [-1 if link is FAR else link for link in links]
        if number != i:
            return at + ".state", "order", f"state {number} where state {i} should be"
        if not TITLE.fullmatch(title):
            if encoded(title) is None:
                return at + ".title", "escape", "a code point that stands for no byte"
            return at + ".title", "title", "the title is not 1 to 31 ASCII letters"
        if not texts:
            return at + ".texts", "record", "the state has no text"
        blob = encoded(joined)
        if blob is None or blob.count(b"\n") != len(texts) - 1 or not SENTENCES.fullmatch(blob):
            for k, text in enumerate(texts):
                raw = encoded(text)
                if raw is None:
                    return f"{at}.texts[{k}]", "escape", "a code point that stands for no byte"
                if not raw:
                    return f"{at}.texts[{k}]", "sentence", "the sentence is empty"
                if not b"A" <= raw[:1] <= b"Z":
                    return f"{at}.texts[{k}]", "sentence", "the sentence has no capital A-Z first"
                if b"\n" in raw or b"\r" in raw or b"\0" in raw:
                    return f"{at}.texts[{k}]", "sentence", "the sentence holds an LF, CR or NUL"
                if MARK_BEFORE_THE_END.search(raw):
                    return f"{at}.texts[{k}]", "sentence", "the sentence goes on after an end mark"
                if len(raw) > 1023:
                    return f"{at}.texts[{k}]", "sentence", "the sentence is over 1023 bytes"
        if not links:
            return at + ".links", "record", "the state has no link"
        if min(links) < 0 or max(links) >= STATES:
            k = next(k for k, link in enumerate(links) if not 0 <= link < STATES)
            return f"{at}.links[{k}]", "link", f"the link is not a state from 0 to {STATES - 1}"
        end = self.end
        title = title.encode("ascii")
        self.lines[i] = b">%s>st_%d%s" % (title, i, end)
        blob = blob if end == b"\n" else blob.replace(b"\n", b"\r\n")
        self.held.append((b":st_%d%s$%s%s|%s%s" % (i, end, title, end, blob, end),
                          array.array("H", links), max(links)))
        while self.held and self.held[0][2] <= i:
            record, links, _ = self.held.popleft()
            self.put(record)
            self.put(b"".join(map(self.lines.__getitem__, links)))
        return None

    def put(self, data):
        self.parts.append(data)
        self.size += len(data)
        if self.size >= CHUNK:
            self.flush()

    def flush(self):
        try:
            self.stream.write(b"".join(self.parts))
        except BrokenPipeError:
            raise
        except OSError as problem:
            problem.filename = "(standard output)"  # not the input's name, which main would give
            raise
        self.parts, self.size = [], 0


def states(source, out, kind, value):
    """Reads the states array, writing as it goes; the first problem, or None."""
    if kind != "[":
        source.skip(kind, value)
        return "states", "shape", "states is not an array"
    if source.next() == "]":
        source.at += 1
        return "states", "end", "the array holds no state"
    problem, i = None, 0
    while True:
        value = source.element()
        if problem is None:
            problem = out.state(i, value)
            if problem is not None:
                out.held.clear()  # none of it will be written: the rest is only read
        i += 1
        kind = source.token()[0]
        if kind == "]":
            break
        if kind != ",":
            source.fail("a ',' or ']' should come here", source.at - 1)
    if problem is None and i < STATES:
        problem = "states", "end", f"the array holds {i} states, not {STATES}"
    return problem


def write(source, out):
    if source.next() == "":
        source.fail("the input holds no JSON value")
    kind, value = source.token()
    if kind != "{":
        source.skip(kind, value)
        problem = "top", "shape", "the top is not an object"
    else:
        problem, names = None, set()
        kind, value = source.token()
        while kind != "}":
            name, kind, value = source.member(names, kind, value)
            if name == "states":
                found = states(source, out, kind, value)
                problem = problem or found
            else:
                problem = problem or (member(name).lstrip("."), "shape", "a member but states")
                source.skip(kind, value)
            kind = source.token()[0]
            if kind == ",":
                kind, value = source.token()
                if kind == "}":
                    source.fail("a member's name (a string) should come here", source.at - 1)
            elif kind != "}":
                source.fail("a ',' or '}' should come here", source.at - 1)
        if "states" not in names:
            problem = problem or ("top", "shape", "the top has no member states")
    if source.next() != "":
        source.fail("something comes after the JSON value")
    if problem:
        raise Refused(*problem)


def main():
    crlf, names, options = False, [], True
    for arg in sys.argv[1:]:
        if options and arg == "--":
            options = False
        elif options and arg in ("-h", "--help"):
            sys.stdout.write(USAGE + HELP)
            return 0
        elif options and arg == "--crlf":
            crlf = True
        elif options and arg.startswith("-") and arg != "-":
            sys.stderr.write(f"{NAME}: unknown option {arg}\n{USAGE}")
            return 2
        else:
            names.append(arg)
    if len(names) > 1:
        sys.stderr.write(f"{NAME}: one FILE at most\n{USAGE}")
        return 2
    name = names[0] if names else "-"
    if sys.stdout is None:
        sys.stderr.write(f"{NAME}: (standard output): closed\n")
        return 2
    try:
        stream = sys.stdin.buffer if name == "-" else open(name, "rb")
        out = Output(sys.stdout.buffer, b"\r\n" if crlf else b"\n")
        write(Source(stream), out)
        out.flush()
    except (NotJson, Refused) as problem:
        print(f"{NAME}: {problem}", file=sys.stderr)
        return 1
    except BrokenPipeError:
        # A reader that stopped reading wants no more: no traceback, nor one at exit's flush.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 2
    except OSError as problem:
        shown = problem.filename or (name if name != "-" else "(standard input)")
        print(f"{NAME}: {shown}: {problem.strerror}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
