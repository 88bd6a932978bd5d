#!/usr/bin/env python3
"""Runs every fenced Zol example of the user's guide and checks what it shows.

A ```zol block reads as a console session: each statement (a line, with the indented lines and the lines
starting with a closing bracket after it) is fed to `zol` on standard input, as a person would type it. The
lines after a statement say what the console answers to it:
  == value      its result, as the console prints it
  *** ...       the first line of an error report
  ;; text       a line the statement prints (;; alone: an empty line)
A statement followed by none of these may give any result, but must print nothing and raise no error.
The blocks of one page run in order in one session, so a later example can use an earlier one's words.
The session runs headless, in a directory of its own, so examples may open windows and write files."""
import argparse, glob, os, re, shutil, subprocess, sys, tempfile

MARK = "@@guide-statement-end@@"


def blocks(path):
    """The ```zol blocks of a page: (line number of the block's first line, its lines)."""
    found, current, start = [], None, 0
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if current is None:
                if re.match(r"^```zol\s*$", line):
                    current, start = [], number + 1
            elif line.startswith("```"):
                found.append((start, current))
                current = None
            else:
                current.append(line)
    if current is not None:
        raise SystemExit(f"{path}:{start}: a ```zol block is never closed")
    return found


def is_expectation(line):
    return line.startswith("== ") or line == "==" or line.startswith("***") or line.startswith(";;")


def statements(start, lines):
    """(line number, code, expected output lines or None) for each statement of a block."""
    out, i = [], 0
    while i < len(lines):
        line = lines[i]
        if not line.strip() or (line.lstrip().startswith(";") and not line.startswith(";;")):
            i += 1
            continue
        if is_expectation(line):
            raise SystemExit(f"line {start + i}: an expected output with no statement before it")
        number, code = start + i, [line]
        i += 1
        while i < len(lines) and lines[i] and (lines[i][0] in " \t" or lines[i].lstrip()[:1] in "])}"):
            code.append(lines[i])
            i += 1
        expected = []
        while i < len(lines) and is_expectation(lines[i]):
            e = lines[i]
            expected.append(e[3:] if e.startswith(";; ") else "" if e == ";;" else e)
            i += 1
        out.append((number, "\n".join(code), expected or None))
    return out


def normal(lines):
    """Output lines as compared: no trailing blanks, no empty lines, and an error report's first line only."""
    return [l.rstrip() for l in lines
            if l.strip() and not l.startswith("*** Where") and not l.startswith("*** Near")
            and not l.startswith("*** Stack")]


def check_page(zol, page):
    cases = []
    for start, lines in blocks(page):
        try:
            cases.extend(statements(start, lines))
        except SystemExit as e:
            return [f"{page}:{e}"]
    if not cases:
        return []
    text = "".join(f"{code}\nprint {{{MARK}}}\n" for _, code, _ in cases)
    home = tempfile.mkdtemp(prefix="zol-guide-")
    try:
        env = dict(os.environ, ZOL_HEADLESS="1", HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"),
                   NO_COLOR="1")
        env.pop("DISPLAY", None)
        run = subprocess.run([zol], input=text, capture_output=True, text=True, cwd=home, env=env, timeout=300)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    pieces = run.stdout.split(MARK + "\n")
    failures = []
    if len(pieces) != len(cases) + 1:
        failures.append(f"{page}: {len(cases)} statements but {len(pieces) - 1} ends seen (an unclosed bracket?)"
                        f"\n--- output:\n{run.stdout}\n--- errors:\n{run.stderr}")
        return failures
    for (number, code, expected), piece in zip(cases, pieces):
        got = normal(piece.split("\n"))
        if expected is None:
            # Any result, but nothing printed and no error: drop the result (it may take several lines).
            cut = next((k for k, l in enumerate(got) if l.startswith("== ")), len(got))
            if got[:cut] or any(l.startswith("***") for l in got):
                failures.append(f"{page}:{number}: {code!r} printed\n  " + "\n  ".join(got))
        elif got != normal(expected):
            failures.append(f"{page}:{number}: {code!r}\n  expected:\n    " + "\n    ".join(normal(expected))
                            + "\n  got:\n    " + "\n    ".join(got))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zol", required=True)
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()
    args.zol = os.path.abspath(args.zol)
    failures, count = [], 0
    for page in args.pages:
        count += 1
        failures.extend(check_page(args.zol, page))
    for f in failures:
        print(f, end="\n\n")
    print(f"{count} pages, {len(failures)} failures")
    return 1 if failures or not count else 0


if __name__ == "__main__":
    sys.exit(main())
