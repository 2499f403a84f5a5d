#!/usr/bin/env python3
"""Installs the build tree into a temporary DESTDIR and checks the result:
exactly the expected files, in the GNUInstallDirs places, with the right
contents and modes, and every installed program runs from there. A second
install with --prefix checks that the prefix moves the whole tree."""

import argparse
import gzip
import os
import subprocess
import sys
import tempfile

# How each program is asked for its usage text, and what a working one
# answers: (arguments, exit status, text in standard output).
USAGE_RUNS = {
    "treepak": (["--help"], 0, "Usage: treepak SOURCE IMAGE DENSITY KIND FORMAT SUBDIRS"),
    "imorph": (["-help"], 1, "Usage:  Imorph [options] sourcefile [destfile]"),
    "unboxkit": ([], 1, "usage: unboxkit atrname.atr file"),
    "unpak": (["--help"], 0, "unpak"),
    "unpakfs": (["--help"], 0, "unpakfs"),
}

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def install(args, destdir, prefix=None):
    command = [args.cmake, "--install", args.build_dir]
    if prefix is not None:
        command += ["--prefix", prefix]
    env = dict(os.environ, DESTDIR=destdir) if destdir else dict(os.environ)
    if not destdir:
        env.pop("DESTDIR", None)
    result = subprocess.run(command, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        fail("%s exited with %d:\n%s%s" % (" ".join(command), result.returncode,
                                           result.stdout, result.stderr))
        return False
    return True


def files_under(root):
    found = set()
    for directory, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def page_text(path):
    with open(path, "rb") as f:
        data = f.read()
    return gzip.decompress(data) if path.endswith(".gz") else data


def expected_tree(args, base):
    """Maps each installed path, relative to the staging root, to the
    source whose bytes it must hold (None for a program)."""
    tree = {}
    bindir = os.path.join(base, args.bindir)
    mandir = os.path.join(base, args.mandir, "man1")
    docdir = os.path.join(base, args.docdir)
    for program in args.programs:
        tree[os.path.join(bindir, program).lstrip("/")] = None
    for page in args.pages:
        name = os.path.basename(page) + args.page_suffix
        tree[os.path.join(mandir, name).lstrip("/")] = page
    for doc in args.docs:
        tree[os.path.join(docdir, os.path.basename(doc)).lstrip("/")] = doc
    # The one completion script, under each program's name.
    completiondir = os.path.join(base, args.completiondir)
    for program in args.programs:
        tree[os.path.join(completiondir, program).lstrip("/")] = args.completion
    return tree


def check_tree(args, root, base):
    tree = expected_tree(args, base)
    found = files_under(root)
    for missing in sorted(set(tree) - found):
        fail("not installed: " + missing)
    for extra in sorted(found - set(tree)):
        fail("installed but not expected: " + extra)
    for relative, source in sorted(tree.items()):
        path = os.path.join(root, relative)
        if not os.path.isfile(path):
            continue
        mode = os.stat(path).st_mode & 0o777
        if source is None:
            if mode & 0o111 != 0o111:
                fail("%s is not executable by all (mode %o)" % (relative, mode))
            continue
        if mode & 0o111 or mode & 0o444 != 0o444:
            fail("%s should be readable by all and not executable (mode %o)" % (relative, mode))
        with open(source, "rb") as f:
            wanted = f.read()
        if page_text(path) != wanted:
            fail("%s does not hold the contents of %s" % (relative, source))
    return tree


def check_programs_run(args, root, base, scratch):
    bindir = os.path.join(root, os.path.join(base, args.bindir).lstrip("/"))
    home = os.path.join(scratch, "home")
    os.makedirs(home, exist_ok=True)
    # Nothing of the build tree or of the user's home may be needed.
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "TREEPAK_DRIVES": "C=" + home,
           "LANG": "C.UTF-8"}
    for program in args.programs:
        if program not in USAGE_RUNS:
            fail("no usage run known for %s" % program)
            continue
        arguments, status, text = USAGE_RUNS[program]
        command = [os.path.join(bindir, program)] + arguments
        try:
            result = subprocess.run(command, cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, timeout=30)
        except (OSError, subprocess.TimeoutExpired) as error:
            fail("%s did not run: %s" % (" ".join(command), error))
            continue
        if result.returncode != status:
            fail("%s exited with %d, expected %d\n%s%s" % (" ".join(command), result.returncode,
                                                          status, result.stdout, result.stderr))
        if text not in result.stdout:
            fail("%s printed no %r:\n%s%s" % (" ".join(command), text, result.stdout,
                                              result.stderr))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--mandir", required=True)
    parser.add_argument("--docdir", required=True)
    parser.add_argument("--page-suffix", default="")
    parser.add_argument("--docs", nargs="+", required=True)
    parser.add_argument("--completiondir", required=True)
    parser.add_argument("--completion", required=True)
    parser.add_argument("--programs", nargs="+", required=True)
    parser.add_argument("--pages", nargs="+", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        # The configured prefix under DESTDIR, as packagers stage a tree.
        stage = os.path.join(scratch, "stage")
        if install(args, stage):
            check_tree(args, stage, args.prefix)
            check_programs_run(args, stage, args.prefix, scratch)

        # Another prefix, without DESTDIR: every relative place follows it.
        relative = not any(os.path.isabs(d) for d in (args.bindir, args.mandir, args.docdir,
                                                      args.completiondir))
        if relative:
            prefix = os.path.join(scratch, "opt", "ait")
            if install(args, None, prefix):
                check_tree(args, prefix, "")
                check_programs_run(args, prefix, "", scratch)

    if failures:
        print("%d problem(s) with the installed tree" % len(failures))
        return 1
    print("installed tree complete: %d program(s), %d page(s)" % (len(args.programs),
                                                                  len(args.pages)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
