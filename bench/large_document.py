#!/usr/bin/env python3
# Writes a large valid state-graph document for timing readers: the program's document with each
# text line repeated, so the records, titles and links stay those of a real run.
#   large_document.py DOCUMENT MEGABYTES OUTPUT
import sys

document, megabytes, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = open(document, "rb").read()
text_bytes = sum(len(line) + 1 for line in data.split(b"\n") if line.startswith(b"|"))
repeats = max(1, (megabytes * 1_000_000 - len(data)) // max(1, text_bytes) + 1)
with open(output, "wb") as out:
    for line in data.split(b"\n")[:-1]:
        out.write((line + b"\n") * (repeats if line.startswith(b"|") else 1))
