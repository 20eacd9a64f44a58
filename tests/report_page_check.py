"""The report's page as a browser's parser reads it, for conformance_report_test: its tags, its
attributes, its tables' rows and cells, and its text, as JSON on standard output.

    python3 tests/report_page_check.py PAGE.html
"""
import json
import sys
from html.parser import HTMLParser


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = set()
        self.attributes = []  # [tag, name, value]
        self.tables = []
        self.cell = None
        self.body = ""  # the class of the table's part that the rows are in
        self.text = []

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        self.attributes += [[tag, name, value or ""] for name, value in attrs]
        named = dict(attrs)
        if tag == "table":
            self.tables.append({"class": named.get("class", ""), "rows": []})
        elif tag in ("thead", "tbody", "tfoot"):
            self.body = named.get("class", tag)
        elif tag == "tr":
            self.tables[-1]["rows"].append({"class": named.get("class", ""), "part": self.body, "cells": []})
        elif tag in ("td", "th"):
            self.cell = {"tag": tag, "class": named.get("class", ""),
                         "colspan": int(named.get("colspan", "1")), "text": ""}
            self.tables[-1]["rows"][-1]["cells"].append(self.cell)

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.cell = None

    def handle_data(self, data):
        self.text.append(data)
        if self.cell is not None:
            self.cell["text"] += data


def main():
    raw = open(sys.argv[1], "rb").read()
    try:
        text = raw.decode("utf-8")
        utf8 = True
    except UnicodeDecodeError:
        text = raw.decode("utf-8", "replace")
        utf8 = False
    page = Page()
    page.feed(text)
    page.close()
    json.dump({"utf8": utf8, "tags": sorted(page.tags), "attributes": page.attributes,
               "tables": page.tables, "text": "".join(page.text)}, sys.stdout)


main()
