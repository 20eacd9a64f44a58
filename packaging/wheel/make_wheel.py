#!/usr/bin/env python3
"""Makes a Python wheel that carries stategraph's native programs as the wheel's scripts.

    python3 make_wheel.py --version 1.3.0 --platform-tag manylinux_2_17_x86_64 \\
        --programs STAGE/bin --out dist/

pip installs a wheel's scripts into the environment's bin folder (Scripts on Windows), so
`pip install stategraph-1.3.0-py3-none-TAG.whl` puts the programs on the PATH of whoever uses
that environment, as the wheels of other native tools do. The wheel holds no Python: it is tagged
for any Python 3 (py3-none) and for one platform. Standard library only, so that it runs wherever
the programs are built.
"""
import argparse
import base64
import contextlib
import hashlib
import os
import re
import signal
import stat
import sys
import tempfile
import time
import zipfile

NAME = "stategraph"
SUMMARY = "Fixed, randomly generated state-graph document for testing readers"
LICENSE = "MIT"
# The programs use no Python at all: any Python 3 that installs wheels will do.
REQUIRES_PYTHON = ">=3"
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))

# A release's Linux programs are linked statically, so they need nothing of the system they run on,
# not even its C library: that is what makes a manylinux tag, which promises a glibc of at least its
# version, true of them (see static_problem). glibc 2.17's (manylinux2014's) is the oldest that has an
# aarch64 form, so both machines take one tag of one age. stategraph-box must land beside stategraph-conformance, which starts
# every reader inside it and finds it beside its own path; the Windows runner needs no box.
LINUX_PROGRAMS = ("stategraph", "stategraph-check", "stategraph-conformance", "stategraph-scale",
                  "stategraph-box")
WINDOWS_PROGRAMS = ("stategraph.exe", "stategraph-check.exe", "stategraph-conformance.exe",
                    "stategraph-scale.exe")
ELF_X86_64 = 62    # e_machine of an x86-64 ELF file
ELF_AARCH64 = 183  # e_machine of an AArch64 ELF file
PE_AMD64 = 0x8664  # the PE header's machine of an x86-64 Windows program
# Tag -> (the programs, the executable format, its machine number).
PLATFORMS = {
    "manylinux_2_17_x86_64": (LINUX_PROGRAMS, "ELF", ELF_X86_64),
    "manylinux_2_17_aarch64": (LINUX_PROGRAMS, "ELF", ELF_AARCH64),
    "win_amd64": (WINDOWS_PROGRAMS, "PE", PE_AMD64),
}

# A version in PEP 440's normal form, as pip and the index compare it and as it stands in the wheel's
# name: a release (1.3.0), perhaps a pre-release, post-release or development release of it. No
# epoch and no local version: the index refuses the latter, and the tools' --version prints neither.
NUMBER = r"(0|[1-9][0-9]*)"
VERSION = re.compile(NUMBER + r"(\." + NUMBER + r")*((a|b|rc)" + NUMBER + r")?(\.post" + NUMBER +
                     r")?(\.dev" + NUMBER + r")?")

# A zip file's dates run from 1980 to 2107. Without SOURCE_DATE_EPOCH every entry carries this one:
# a day past the first, so that no reader that takes the zip's local time for UTC finds it before 1980.
DEFAULT_DATE = (1980, 1, 2, 0, 0, 0)
FIRST_DATE = (1980, 1, 1, 0, 0, 0)
LAST_DATE = (2107, 12, 31, 23, 59, 58)
# Fixed, so that the same inputs give the same bytes (with the same zlib). Level 9 made the Linux wheel
# 0.1 % smaller in twice the time.
COMPRESSION = zipfile.ZIP_DEFLATED
COMPRESS_LEVEL = 6
UNIX = 3                # the zip's "made by" system: its entries' modes are Unix modes
PROGRAM_MODE = 0o755    # pip gives a script its executable bits only when the zip entry has them
DOCUMENT_MODE = 0o644


class Refused(Exception):
    """Input the wheel cannot be made from: exit 1, with the message."""


# The signals that stop the program, which it catches to remove its new file first.
STOPPING_SIGNALS = {getattr(signal, name) for name in ("SIGINT", "SIGTERM", "SIGHUP") if hasattr(signal, name)}


class Stopped(BaseException):
    """A signal that ends the program, raised where it arrives so that the new file is removed."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def stop(signum, frame):
    raise Stopped(signum)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="make_wheel.py",
        description="Writes OUT/stategraph-VERSION-py3-none-TAG.whl, a wheel whose scripts are the "
                    "programs of an installed prefix's bin folder (cmake --install BUILD --prefix "
                    "STAGE makes STAGE/bin).",
        epilog="Exit status: 0 when the wheel is written; 1 when an input is refused (a program, the "
               "README or the licence missing or not what the tag says, a program dynamically "
               "linked, SOURCE_DATE_EPOCH not a number, the output folder not writable); 2 for a "
               "usage error (an unknown tag, a version not in PEP 440's normal form). Nothing is "
               "left behind but the wheel, which replaces any file of its name. Entries are in a "
               "fixed order, with fixed modes, compression and dates: SOURCE_DATE_EPOCH's when it "
               "is set, else 1980-01-02.")
    parser.add_argument("--version", required=True, metavar="VERSION",
                        help="the release's version, as the programs' --version gives it (1.3.0)")
    parser.add_argument("--platform-tag", required=True, metavar="TAG", choices=sorted(PLATFORMS),
                        help="one of " + ", ".join(sorted(PLATFORMS)))
    parser.add_argument("--programs", required=True, metavar="BINDIR",
                        help="the folder that holds the programs")
    parser.add_argument("--out", required=True, metavar="DIR", help="the folder to write the wheel to")
    parser.add_argument("--readme", default=os.path.join(SOURCE_DIR, "README.md"), metavar="FILE",
                        help="the wheel's description, in Markdown (default: the README beside "
                             "packaging/)")
    parser.add_argument("--license", default=os.path.join(SOURCE_DIR, "LICENSE"), metavar="FILE",
                        help="the licence's text (default: the LICENSE beside packaging/)")
    parser.add_argument("--allow-dynamic", action="store_true",
                        help="take Linux programs that are dynamically linked, for trying a build "
                             "that is not static: the wheel's tag then claims more than they hold")
    arguments = parser.parse_args(argv)
    if not VERSION.fullmatch(arguments.version):
        parser.error("--version %r is not a version in PEP 440's normal form, such as 1.3.0, "
                     "1.3.0rc1 or 1.3.0.post1" % arguments.version)
    return arguments


def read_input(path, what):
    """The bytes of a regular file; refused when there is none to read. Opened without blocking, so
    that a FIFO in its place is refused rather than waited on."""
    try:
        with os.fdopen(os.open(path, os.O_RDONLY | os.O_NONBLOCK), "rb") as file:
            if not stat.S_ISREG(os.fstat(file.fileno()).st_mode):
                raise Refused("%s %s is not a regular file" % (what, path))
            return file.read()
    except OSError as error:
        raise Refused("cannot read %s %s: %s" % (what, path, error.strerror)) from None


def elf_problem(program, machine):
    """Why these bytes are not a 64-bit little-endian ELF program for `machine`, or None."""
    if program[:4] != b"\x7fELF":
        return "not an ELF program"
    if len(program) < 64 or program[4] != 2 or program[5] != 1:
        return "not a 64-bit little-endian ELF program"
    found = int.from_bytes(program[18:20], "little")
    if found != machine:
        return "an ELF program for machine %d, not %d" % (found, machine)
    return None


def static_problem(program):
    """Why an ELF program needs the system's dynamic loader (and so its C library), or None: one
    that names an interpreter (PT_INTERP) runs only where that loader, of a glibc at least as new as
    the build's, is found. A static program, PIE or not, names none."""
    phoff = int.from_bytes(program[32:40], "little")
    phentsize = int.from_bytes(program[54:56], "little")
    phnum = int.from_bytes(program[56:58], "little")
    PT_INTERP = 3
    for index in range(phnum):
        at = phoff + index * phentsize
        if int.from_bytes(program[at:at + 4], "little") == PT_INTERP:
            return "dynamically linked (it names a program interpreter)"
    return None


def pe_problem(program, machine):
    """Why these bytes are not a Windows program for `machine`, or None."""
    if program[:2] != b"MZ" or len(program) < 64:
        return "not a Windows program"
    header = int.from_bytes(program[60:64], "little")
    if program[header:header + 4] != b"PE\0\0":
        return "not a Windows program"
    found = int.from_bytes(program[header + 4:header + 6], "little")
    if found != machine:
        return "a Windows program for machine 0x%04x, not 0x%04x" % (found, machine)
    return None


def read_programs(arguments):
    """The programs the tag asks for, checked against it: a list of (name, bytes)."""
    names, executable_format, machine = PLATFORMS[arguments.platform_tag]
    programs = []
    for name in names:
        path = os.path.join(arguments.programs, name)
        program = read_input(path, "program")
        if executable_format == "ELF":
            problem = elf_problem(program, machine)
            if problem is None and not arguments.allow_dynamic:
                problem = static_problem(program)
        else:
            problem = pe_problem(program, machine)
        if problem is not None:
            raise Refused("%s is %s, which a %s wheel cannot hold" % (path, problem, arguments.platform_tag))
        programs.append((name, program))
    return programs


def entry_date():
    """Every entry's date: SOURCE_DATE_EPOCH's, within what a zip can hold, else DEFAULT_DATE."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch is None:
        return DEFAULT_DATE
    if not re.fullmatch(r"[0-9]+", epoch):
        raise Refused("SOURCE_DATE_EPOCH %r is not a number of seconds" % epoch)
    seconds = min(int(epoch), 4354819199)  # the end of 2107, before gmtime could overflow
    return min(max(time.gmtime(seconds)[:6], FIRST_DATE), LAST_DATE)


def metadata(version, readme):
    """The METADATA file: the core metadata's fields, then the README as the long description."""
    fields = [
        ("Metadata-Version", "2.1"),
        ("Name", NAME),
        ("Version", version),
        ("Summary", SUMMARY),
        ("License", LICENSE),
        ("Requires-Python", REQUIRES_PYTHON),
        ("Description-Content-Type", "text/markdown"),
    ]
    return ("".join("%s: %s\n" % field for field in fields) + "\n" + readme).encode("utf-8")


def wheel_file(tag):
    return ("Wheel-Version: 1.0\n"
            "Generator: stategraph make_wheel.py\n"
            "Root-Is-Purelib: false\n"
            "Tag: py3-none-%s\n" % tag).encode("ascii")


def record_hash(data):
    """A RECORD line's hash: SHA-256, urlsafe base64 without its padding."""
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
    return "sha256=" + digest.decode("ascii")


def wheel_entries(arguments, programs, readme, licence):
    """Every entry of the wheel, in the order written: (name, bytes, mode). The scripts first, then
    the dist-info folder, RECORD last, as the wheel format recommends."""
    data = "%s-%s.data" % (NAME, arguments.version)
    dist_info = "%s-%s.dist-info" % (NAME, arguments.version)
    entries = [("%s/scripts/%s" % (data, name), program, PROGRAM_MODE) for name, program in programs]
    entries += [
        (dist_info + "/METADATA", metadata(arguments.version, readme), DOCUMENT_MODE),
        (dist_info + "/WHEEL", wheel_file(arguments.platform_tag), DOCUMENT_MODE),
        (dist_info + "/LICENSE", licence, DOCUMENT_MODE),
    ]
    record = "".join("%s,%s,%d\n" % (name, record_hash(content), len(content))
                     for name, content, _ in entries)
    record += dist_info + "/RECORD,,\n"
    entries.append((dist_info + "/RECORD", record.encode("utf-8"), DOCUMENT_MODE))
    return entries


def write_zip(file, entries, date):
    with zipfile.ZipFile(file, "w") as archive:
        for name, content, mode in entries:
            info = zipfile.ZipInfo(name, date)
            info.create_system = UNIX
            info.external_attr = (stat.S_IFREG | mode) << 16
            info.compress_type = COMPRESSION
            archive.writestr(info, content, compress_type=COMPRESSION, compresslevel=COMPRESS_LEVEL)


@contextlib.contextmanager
def signals_held():
    """Holds the stopping signals back for a step that must not be cut in two: the new file's making
    and its name's keeping, its renaming and the note that it is renamed. (Windows has no mask.)"""
    if hasattr(signal, "pthread_sigmask"):
        signal.pthread_sigmask(signal.SIG_BLOCK, STOPPING_SIGNALS)
    try:
        yield
    finally:
        if hasattr(signal, "pthread_sigmask"):
            signal.pthread_sigmask(signal.SIG_UNBLOCK, STOPPING_SIGNALS)


def write_wheel(out, name, entries, date):
    """Writes the wheel to a new file of its own in `out`, then renames it into place, so that no
    half-written wheel ever stands under the wheel's name; removes the new file if that fails or a
    signal stops it first."""
    if not os.path.isdir(out):
        raise Refused("the output folder %s is not a folder" % out)
    temporary = None
    placed = False
    try:
        with signals_held():
            descriptor, temporary = tempfile.mkstemp(prefix=".%s-" % name, suffix=".tmp", dir=out)
        with os.fdopen(descriptor, "wb") as file:
            umask = os.umask(0)
            os.umask(umask)
            os.fchmod(file.fileno(), 0o666 & ~umask)  # as an ordinary new file, not mkstemp's 0600
            write_zip(file, entries, date)
            file.flush()
            os.fsync(file.fileno())
        with signals_held():
            os.replace(temporary, os.path.join(out, name))
            placed = True
    except OSError as error:
        if temporary is None:
            raise Refused("cannot write in %s: %s" % (out, error.strerror)) from None
        if not placed:
            os.unlink(temporary)
        raise Refused("cannot write %s in %s: %s" % (name, out, error.strerror)) from None
    except BaseException:
        if temporary is not None and not placed:
            os.unlink(temporary)
        raise


def main(argv):
    for signum in STOPPING_SIGNALS:
        if signal.getsignal(signum) != signal.SIG_IGN:
            signal.signal(signum, stop)
    arguments = parse_arguments(argv)
    try:
        programs = read_programs(arguments)
        try:
            readme = read_input(arguments.readme, "README").decode("utf-8")
        except UnicodeDecodeError:
            raise Refused("the README %s is not UTF-8 text" % arguments.readme) from None
        licence = read_input(arguments.license, "licence")
        date = entry_date()
        name = "%s-%s-py3-none-%s.whl" % (NAME, arguments.version, arguments.platform_tag)
        write_wheel(arguments.out, name, wheel_entries(arguments, programs, readme, licence), date)
    except Refused as refusal:
        print("make_wheel.py: %s" % refusal, file=sys.stderr)
        return 1
    print(os.path.join(arguments.out, name))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except Stopped as stopped:
        # Ended as the signal ends a program, once the new file is gone, so the caller sees it.
        signal.signal(stopped.signum, signal.SIG_DFL)
        os.kill(os.getpid(), stopped.signum)
