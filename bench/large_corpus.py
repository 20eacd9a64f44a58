#!/usr/bin/env python3
# Writes a large corpus for timing chain-build: the distinct words of a text in a fixed pseudo-random order,
# in sentences of 5 to 24 words, until the size is reached. Unlike the text repeated, it keeps
# making new 8-byte sequences, as a large real corpus does.
#   large_corpus.py TEXT MEGABYTES OUTPUT
import random, sys

text, megabytes, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
words = sorted(set(open(text, encoding="utf-8", errors="replace").read().split()))
pick = random.Random(8)
size = megabytes << 20
with open(output, "w", encoding="utf-8") as out:
    written = 0
    while written < size:
        sentence = [pick.choice(words) for _ in range(pick.randint(5, 24))]
        line = " ".join(sentence).capitalize().rstrip(".,;!?") + pick.choice(".!?.") + (" " if pick.random() < 0.9 else "\n")
        out.write(line)
        written += len(line.encode("utf-8"))
