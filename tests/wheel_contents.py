#!/usr/bin/env python3
"""What a wheel holds, as Python's zipfile reads it, for tests/wheel_test.cpp.

    wheel_contents.py entries WHEEL        a line per entry: NAME MODE DATE COMPRESSION SYSTEM
    wheel_contents.py record WHEEL         checks RECORD against the entries: a line per problem
    wheel_contents.py show WHEEL ENTRY     the entry's bytes

Written apart from packaging/wheel/make_wheel.py, so that a fault of its RECORD is not repeated here.
Exit status 1 when RECORD has a problem or the entry is missing, 2 for a usage error.
"""
import base64
import csv
import hashlib
import io
import sys
import zipfile

COMPRESSIONS = {zipfile.ZIP_STORED: "stored", zipfile.ZIP_DEFLATED: "deflated"}
SYSTEMS = {0: "dos", 3: "unix"}


def entries(archive):
    for info in archive.infolist():
        print("%s %o %04d-%02d-%02dT%02d:%02d:%02d %s %s" % (
            info.filename, info.external_attr >> 16, *info.date_time,
            COMPRESSIONS.get(info.compress_type, str(info.compress_type)),
            SYSTEMS.get(info.create_system, str(info.create_system))))
    return 0


def record_problems(archive):
    """Every way RECORD and the entries disagree."""
    names = archive.namelist()
    records = [name for name in names if name.endswith(".dist-info/RECORD")]
    if len(records) != 1:
        return ["%d RECORD files, not 1" % len(records)]
    record = records[0]
    problems = []
    listed = set()
    for row in csv.reader(io.StringIO(archive.read(record).decode("utf-8"), newline="")):
        if len(row) != 3:
            problems.append("a line of %d fields: %r" % (len(row), row))
            continue
        name, hash_field, size = row
        if name in listed:
            problems.append("%s listed twice" % name)
        listed.add(name)
        if name not in names:
            problems.append("%s listed, but not in the wheel" % name)
            continue
        if name == record:
            if hash_field or size:
                problems.append("RECORD's own line has a hash or a size")
            continue
        data = archive.read(name)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).decode("ascii").rstrip("=")
        if hash_field != "sha256=" + digest:
            problems.append("%s: hash %s, but its bytes' is sha256=%s" % (name, hash_field, digest))
        if size != str(len(data)):
            problems.append("%s: size %s, but it holds %d bytes" % (name, size, len(data)))
    problems += ["%s not listed" % name for name in names if name not in listed]
    return problems


def main(argv):
    if len(argv) not in (2, 3) or argv[0] not in ("entries", "record", "show") or \
            (argv[0] == "show") != (len(argv) == 3):
        print("usage: wheel_contents.py entries|record WHEEL, or show WHEEL ENTRY", file=sys.stderr)
        return 2
    with zipfile.ZipFile(argv[1]) as archive:
        if argv[0] == "entries":
            return entries(archive)
        if argv[0] == "record":
            problems = record_problems(archive)
            for problem in problems:
                print(problem)
            return 1 if problems else 0
        try:
            sys.stdout.buffer.write(archive.read(argv[2]))
        except KeyError:
            print("no entry %s" % argv[2], file=sys.stderr)
            return 1
        return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
