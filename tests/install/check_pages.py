#!/usr/bin/env python3
"""Checks the manual pages: each renders without a warning, has the
sections a reader looks for, names every option that its program's usage
text lists, shows only examples that the README shows too, and refers only
to pages that are installed with it. Exit status 77 when groff is missing
and everything else passed (the rendering was not checked)."""

import argparse
import os
import re
import shutil
import subprocess
import sys

# Sections every page has; OPTIONS or PARAMETERS, and the extra sections of
# the programs that read files or the environment.
COMMON_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "SEE ALSO"]
EXTRA_SECTIONS = {
    "treepak": ["FILES", "ENVIRONMENT"],
    "unboxkit": ["ENVIRONMENT"],
}
# How each program prints its usage text.
USAGE_ARGUMENTS = {"treepak": ["--help"], "imorph": ["-help"], "unboxkit": ["--help"], "unpak": ["--help"],
                   "unpakfs": ["--help"]}

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


# The roff escapes the pages use, as the reader sees them.
ESCAPES = [("\\-", "-"), ("\\e", "\\"), ("\\(aq", "'"), ("\\(ti", "~"), ("\\(lq", '"'),
           ("\\(rq", '"'), ("\\(dq", '"'), ("\\&", ""), ("\\%", ""), ("\\ ", " ")]


def plain(text):
    for escape, value in ESCAPES:
        text = text.replace(escape, value)
    return re.sub(r"\\f[BIRP]", "", text)


def sections(lines):
    """Section name -> the lines below its .SH request."""
    result = {}
    current = None
    for line in lines:
        match = re.match(r'^\.SH\s+"?([^"]*)"?\s*$', line)
        if match:
            current = match.group(1).strip()
            result[current] = []
        elif current is not None:
            result[current].append(line)
    return result


def example_lines(lines):
    """The text lines of the .EX/.EE blocks."""
    inside = False
    for line in lines:
        if line.startswith(".EX"):
            inside = True
        elif line.startswith(".EE"):
            inside = False
        elif inside and line.strip():
            yield plain(line).strip()


def usage_options(binary, program):
    if program not in USAGE_ARGUMENTS:
        fail("no usage text known for %s" % program)
        return set()
    result = subprocess.run([binary] + USAGE_ARGUMENTS[program], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=30,
                            env={"PATH": "/usr/bin:/bin", "HOME": "/nonexistent"})
    options = set()
    for line in result.stdout.splitlines():
        # The first column of a usage line: "-x, --extract   text" or
        # "-help         -this help".
        first = re.split(r"\s{2,}", line.strip(), maxsplit=1)[0]
        options.update(re.findall(r"(?<![\w-])(--?[A-Za-z?][\w-]*)", first))
    return options


def normalized(text):
    return re.sub(r"\s+", " ", text).strip()


def check_page(path, program, binary, readme, installed_pages, groff):
    with open(path, encoding="ascii") as f:
        source = f.read()
    lines = source.splitlines()
    found = sections(lines)

    if not re.search(r"^\.TH\s+%s\s+1\b" % program.upper(), source, re.M):
        fail("%s: no .TH %s 1 line" % (path, program.upper()))
    wanted = COMMON_SECTIONS + EXTRA_SECTIONS.get(program, [])
    for name in wanted:
        if name not in found:
            fail("%s: no %s section" % (path, name))
    if "OPTIONS" not in found and "PARAMETERS" not in found:
        fail("%s: neither OPTIONS nor PARAMETERS" % path)
    name_text = normalized(plain(" ".join(found.get("NAME", []))))
    if not name_text.startswith(program + " - "):
        fail("%s: NAME should read '%s - ...', not %r" % (path, program, name_text))

    # Every option of the usage text is described (as \-x in the markup).
    text = plain(source)
    for option in sorted(usage_options(binary, program)):
        if not re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(option), text):
            fail("%s: option %s of '%s' is not described" % (path, option, program))

    # The examples are the README's, so the two never tell different stories.
    readme_text = normalized(readme)
    examples = list(example_lines(found.get("EXAMPLES", [])))
    if not examples:
        fail("%s: no example" % path)
    for example in examples:
        if normalized(example) not in readme_text:
            fail("%s: example not in the README: %s" % (path, example))

    for reference in re.findall(r"\.BR\s+(\S+)\s+\(1\)", "\n".join(found.get("SEE ALSO", []))):
        if reference not in installed_pages:
            fail("%s: SEE ALSO names %s(1), which is not installed" % (path, reference))
        if reference == program:
            fail("%s: SEE ALSO names the page itself" % path)

    if groff:
        result = subprocess.run([groff, "-man", "-ww", "-z", path], capture_output=True,
                                text=True, timeout=30)
        if result.returncode != 0 or result.stderr:
            fail("%s: groff -man -ww reports:\n%s" % (path, result.stderr))
        # Long lines must fit an 80-column terminal without warnings.
        result = subprocess.run([groff, "-man", "-ww", "-Tascii", "-rLL=78n", path],
                                capture_output=True, text=True, timeout=30)
        if result.returncode != 0 or result.stderr:
            fail("%s: groff -Tascii reports:\n%s" % (path, result.stderr))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--programs", nargs="+", required=True)
    parser.add_argument("--binaries", nargs="+", required=True)
    parser.add_argument("--pages", nargs="+", required=True)
    args = parser.parse_args()
    if not len(args.programs) == len(args.binaries) == len(args.pages):
        print("one binary and one page per program")
        return 1

    with open(args.readme, encoding="utf-8") as f:
        readme = f.read()
    groff = shutil.which("groff")
    installed_pages = {os.path.basename(page)[:-2] for page in args.pages}
    for program, binary, page in zip(args.programs, args.binaries, args.pages):
        if os.path.basename(page) != program + ".1":
            fail("%s: the page of %s is %s.1" % (page, program, program))
        check_page(page, program, binary, readme, installed_pages, groff)

    if failures:
        print("%d problem(s) in the manual pages" % len(failures))
        return 1
    if not groff:
        print("groff not found: the pages were checked, but not rendered")
        return 77
    print("%d manual page(s) fine" % len(args.pages))
    return 0


if __name__ == "__main__":
    sys.exit(main())
