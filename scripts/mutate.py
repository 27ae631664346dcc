#!/usr/bin/python3
"""Mutation testing of the project's own code: small faults (mutants) planted one at a time in the
lines chosen, each built into the test executables that link it and run through ctest as the suite
runs them, to show which faults no test sees.

    scripts/mutate.py                             # the lines of the working change (git diff HEAD,
                                                  # untracked files whole)
    scripts/mutate.py --range main..HEAD          # the lines a git range adds
    scripts/mutate.py --range main..HEAD src/ui   # those of them in the files and folders given
    scripts/mutate.py src/ui src/fx/fxmanager.cpp -n 40 --seed 7 -j 3
    scripts/mutate.py --near -n 10 --each src/anim src/script   # the cheap run, 10 of each
    scripts/mutate.py --list --near src/script/scriptworldupdate.cpp   # what each would run
    scripts/mutate.py src/anim/rdchannel.cpp:146-178   # those lines only (file:line, file:first-last)
"""

HELP = """\
The mutants: a relational or equality operator swapped, && and || swapped, an arithmetic operator
swapped (also +=, -=, *=, /=, ++ and --), an if's or while's condition negated, a constant 0, 1 or
-1 changed (true and false too), a call or an assignment removed, a returned value replaced ({}, or
the other boolean). Comments, strings and preprocessor lines are left alone, and a folder's tests/
and bench/ files too. A folder given is taken whole.

What a mutant runs. The test build (build/test unless --build names another; it must be built)
tells from ninja's graph and dependency log which test executables link the mutant's file and which
library the file belongs to; the CMakeLists.txt files tell which libraries and executables name
that library in their link. Only executables that link the file run, whole, through ctest as the
suite runs them (their shards one after another), in this order, stopping at the first failure:
  1. its folder's: the executables of the file's own folder's tests (tests/ui for src/ui);
  2. links its library: the executables naming the file's library in their link (actors_tests for
     src/script);
  3. links a user of its library: the executables naming a library that names the file's
     (app_tests and gameplay_tests for src/script: app and gameplay link script);
  4. further: the other executables that link the file, through more libraries;
  5. the whole-game tests, where the file reaches them: the end-to-end tests (the game binary and
     the content tool run whole) and the fuzz targets' replays (fuzz_replay, the game in-process).
A run without options runs all five; --near leaves out the fourth (all run where the first three
have none), --no-e2e the fifth.

The cost of --near. A caught mutant stops at its first failing test, nearest first; a mutant that
passes pays for all it runs, and the whole-game tests cost the most by far (the end-to-end tests
alone take some 40 minutes of a core): --near --no-e2e is the cheap run. For a file of src/, ranks
1 to 3 hold nearly every unit executable (app, gameplay and scenario name nearly every library: for
src/script only ui_tests is further), so that --near saves little there. For a file of platform/ or vuzad/ they are a few (platform_dinput8_tests,
framework_tests and support_tests for platform/dinput8) and most of the suite is further, so that
a mutant passing them is not run. --list prints each file's executables by rank and what the run
leaves out, then each mutant.

What each result means:
  CAUGHT     a test failed or ran past its time limit: the ctest test, the cases that failed, and the
             rank of the executable ("links a user of its library": caught by a user's tests).
  SURVIVED   every test linking the file passed: no test sees the fault. Give it a test, or say why
             it is equivalent.
  NOT RUN    what ran passed, but the run left out tests linking the file (--near's further
             executables, --no-e2e's whole-game tests), named on its line: no verdict; a run
             of its line without the option (file:line) judges it. It is no survivor. So is a
             mutant whose ctest run failed without a test failing (no test found, an executable
             ctest could not run): nothing was judged.
  NOT BUILT  the mutant does not compile.
  UNREACHED  no test executable links the file: no test can see it, counted with the survivors.
Then come the totals per folder with the score (caught out of caught, survived and unreached),
the survivors and the mutants not run. The exit status is 1 when a mutant survived or was
unreached.

Jobs run in copies of the tree, each with its own build folder, kept in a pool (--pool, default
build/mutants) and brought up to date at each start, so that a second run builds only what changed;
the compiler cache is shared, so a new copy builds mostly from it. First the chosen tests run
unmutated (the baseline; --no-baseline skips it), which times them: a mutant whose tests run past
three times that, or --timeout seconds, is caught by the time limit. -n N draws N mutants with
--seed (with --each, N of each file or folder given); --log FILE appends each result as a JSON line.
"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from collections import defaultdict
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_SUFFIXES = (".cpp", ".h", ".cc", ".hpp", ".inl")
# Folders whose code is the tests' or the benchmarks' own: mutating them measures nothing.
SKIPPED_FOLDERS = ("tests/", "bench/")

print_lock = threading.Lock()


def say(text=""):
    with print_lock:
        print(text, flush=True)


def run(cmd, **kwargs):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, text=True, **kwargs).stdout


# ---- Choosing the lines -------------------------------------------------------------------------------


def git_lines(diff_args):
    """{file: set of line numbers} of the new side of git diff -U0 <diff_args>."""
    text = run(["git", "diff", "-U0", "--no-color", "--no-ext-diff"] + diff_args, cwd=ROOT)
    lines = defaultdict(set)
    current = None
    for line in text.splitlines():
        if line.startswith("+++ "):
            path = line[4:]
            current = path[2:] if path.startswith("b/") else None
        elif line.startswith("@@") and current:
            match = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
            start, count = int(match.group(1)), int(match.group(2) or "1")
            lines[current].update(range(start, start + count))
    return lines


def whole_files(paths):
    return {path: None for path in paths}


def tracked_files(under):
    out = run(["git", "ls-files", "-co", "--exclude-standard", "--", under], cwd=ROOT)
    return [line for line in out.splitlines() if line]


def choose_lines(args):
    """{relative path: set of lines, or None for every line}."""
    chosen = {}
    if args.paths and args.range:
        # The lines the range adds, in the files and folders given only.
        given = [os.path.relpath(os.path.abspath(path), ROOT) for path in args.paths]
        for path, lines in git_lines([args.range]).items():
            if any(path == g or path.startswith(g.rstrip("/") + "/") for g in given):
                chosen[path] = lines
    elif args.paths:
        for given in args.paths:
            lines = re.match(r"^(.+):(\d+)(?:-(\d+))?$", given)
            if lines and os.path.isfile(lines.group(1)):
                # file:line or file:first-last, as a result line names a mutant.
                relative = os.path.relpath(os.path.abspath(lines.group(1)), ROOT)
                first = int(lines.group(2))
                chosen.setdefault(relative, set()).update(range(first, int(lines.group(3) or first) + 1))
                continue
            absolute = os.path.abspath(given)
            relative = os.path.relpath(absolute, ROOT)
            if os.path.isdir(absolute):
                for path in tracked_files(relative):
                    if not path.startswith(SKIPPED_FOLDERS):
                        chosen[path] = None
            elif os.path.isfile(absolute):
                chosen[relative] = None
            else:
                sys.exit(f"mutate: {given}: no such file or folder")
    elif args.range:
        chosen.update(git_lines([args.range]))
    else:
        chosen.update(git_lines(["HEAD"]))
        untracked = run(["git", "ls-files", "-o", "--exclude-standard"], cwd=ROOT).split()
        chosen.update(whole_files(untracked))
    return {
        path: lines
        for path, lines in chosen.items()
        if path.endswith(SOURCE_SUFFIXES)
        and os.path.isfile(os.path.join(ROOT, path))
        and (args.paths or not path.startswith(SKIPPED_FOLDERS))
    }


# ---- Making the mutants -------------------------------------------------------------------------------


def code_mask(text):
    """A list of booleans, one per character: True where the character is code (not in a comment,
    a string or character literal, or a preprocessor line)."""
    mask = [True] * len(text)
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            i += 1
            continue
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            j = i
            while j < n and not (text[j] == "\n" and text[j - 1] != "\\"):
                j += 1
            for k in range(i, j):
                mask[k] = False
            i = j
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                mask[k] = False
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                mask[k] = False
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2 : open_paren]
            j = text.find(")" + delimiter + '"', open_paren)
            j = n if j < 0 else j + len(delimiter) + 2
            for k in range(i, j):
                mask[k] = False
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum())):
            # A literal (a ' between digits is a digit separator).
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            for k in range(i, j):
                mask[k] = False
            i = j
        else:
            i += 1
    return mask


SWAPS = {
    "<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "==",
    "&&": "||", "||": "&&",
    "+": "-", "-": "+", "*": "/", "/": "*",
    "+=": "-=", "-=": "+=", "*=": "/=", "/=": "*=",
}
# A binary operator the code's format spaces on both sides (a template's < and > are not spaced).
BINARY = re.compile(r"(?<=\s)(<=|>=|==|!=|&&|\|\||\+=|-=|\*=|/=|<|>|\+|-|\*|/)(?=\s)")
INCREMENT = re.compile(r"\+\+|--")
CONSTANT = re.compile(r"(?<![\w.])(-1|0|1)(\.0*)?([fFuU]|[uU]?[lL]{1,2})?(?![\w.'])|\b(true|false)\b")
CONDITION = re.compile(r"\b(if|while)\s*\(")
DECLARATION = re.compile(r"^\s*(const\s+)?(struct\s+)?[\w:]+(<[^()]*>)?[\s*&]+\w+\s*(=|\{)")
SIMPLE_NOT = re.compile(r"^![\w.:>\-\[\]]*(\(\))?$")
RETURN = re.compile(r"\breturn\s+(.+);\s*$")
STATEMENT = re.compile(
    r"^(?!(return|break|continue|goto|case|default|delete|throw|using|typedef|static_assert|auto|const|"
    r"constexpr|static|else|do|for|if|while|switch|new|struct|class|enum|namespace|template)\b)"
    r"(\+\+|--)?[\w:.\->\[\]()*&]+\s*(\(|(?<![=!<>])([-+*/|&^%]|<<|>>)?=(?!=)|\+\+|--)"
)


class Mutant:
    def __init__(self, path, line, start, end, before, after, kind):
        self.path, self.line, self.start, self.end = path, line, start, end
        self.before, self.after, self.kind = before, after, kind
        self.outcome, self.detail = None, ""
        self.column = 0

    def change(self):
        before = " ".join(self.before.split())
        after = " ".join(self.after.split()) or "(removed)"
        if len(before) > 70:
            before = before[:67] + "..."
        if len(after) > 70:
            after = after[:67] + "..."
        return f"{before} -> {after}"

    def key(self):
        return (self.path, self.line, self.start, self.after)


def matching_paren(text, mask, open_at):
    depth = 0
    for k in range(open_at, len(text)):
        if not mask[k]:
            continue
        if text[k] == "(":
            depth += 1
        elif text[k] == ")":
            depth -= 1
            if depth == 0:
                return k
        elif text[k] == "\n":
            return -1
    return -1


def previous_code_end(text, mask, before):
    """The last code character before offset before, skipping blanks and comments."""
    k = before - 1
    while k >= 0 and (not mask[k] or text[k].isspace()):
        k -= 1
    return text[k] if k >= 0 else "{"


def mutants_of(path, wanted):
    text = open(os.path.join(ROOT, path), encoding="utf-8", errors="surrogateescape").read()
    mask = code_mask(text)
    found = []
    offset = 0
    for number, line in enumerate(text.split("\n"), start=1):
        begin, offset = offset, offset + len(line) + 1
        if wanted is not None and number not in wanted:
            continue
        first_of_line = len(found)
        if not any(mask[begin + k] and not line[k].isspace() for k in range(len(line))):
            continue

        def code(at, length):
            return all(mask[begin + k] for k in range(at, at + length))

        def add(at, length, after, kind):
            if code(at, length):
                found.append(Mutant(path, number, begin + at, begin + at + length, line[at : at + length], after, kind))

        for match in BINARY.finditer(line):
            op = match.group(1)
            # A unary minus, a dereference or a reference after an operator or bracket is no binary operator.
            left = line[: match.start()].rstrip()
            if op in ("-", "*", "+") and (not left or left[-1] in "=(,<>!&|?:[{+-*/%" or left.endswith("return")):
                continue
            if op in ("&&", "||"):
                kind = "logical"
            elif op in ("+", "-", "*", "/") or op.endswith("=") and op not in ("<=", ">=", "==", "!="):
                kind = "arithmetic"
            else:
                kind = "relational"
            add(match.start(), len(op), SWAPS[op], kind)
        for match in INCREMENT.finditer(line):
            add(match.start(), 2, "--" if match.group() == "++" else "++", "arithmetic")
        for match in CONSTANT.finditer(line):
            value = match.group(0)
            if match.group(4):
                after = "false" if value == "true" else "true"
            else:
                number_text = match.group(1)
                suffix = (match.group(2) or "") + (match.group(3) or "")
                # Before an integer suffix stays an integer; a float's ".0" stays.
                after = {"0": "1", "1": "0", "-1": "0"}[number_text] + suffix
                # "-1" right after an identifier or a bracket is a subtraction.
                if number_text == "-1" and line[: match.start()].rstrip()[-1:].isalnum():
                    continue
            add(match.start(), len(value), after, "constant")
        for match in CONDITION.finditer(line):
            open_at = begin + match.end() - 1
            close_at = matching_paren(text, mask, open_at)
            if close_at < 0 or not code(match.start(), 1):
                continue
            if line[match.end() :].lstrip().startswith("constexpr"):
                continue
            inner = text[open_at + 1 : close_at]
            # A condition declaring its variable (or with an init-statement) cannot be negated whole.
            if DECLARATION.match(inner) or ";" in inner:
                continue
            negated = inner[1:] if SIMPLE_NOT.match(inner) else "!(" + inner + ")"
            found.append(Mutant(path, number, open_at + 1, close_at, inner, negated, "condition negated"))
        stripped = line.strip()
        at = len(line) - len(line.lstrip())
        returned = RETURN.search(line)
        if returned and code(returned.start(), returned.end() - returned.start()) and stripped.startswith("return"):
            value = returned.group(1).strip()
            if value.count("(") == value.count(")") and value not in ("{}", "nullptr", "0", "false", "true"):
                add(returned.start(1), len(returned.group(1)), "{}", "return value")
            elif value in ("true", "false"):
                pass  # the constant mutation swaps it already
        if (
            stripped.endswith(";")
            and STATEMENT.match(stripped)
            and stripped.count("(") == stripped.count(")")
            and code(at, len(stripped))
            and previous_code_end(text, mask, begin + at) in ";{}):"
        ):
            kind = "call removed" if re.match(r"^[\w:.\->\[\]()*&]+\s*\(", stripped) and "=" not in stripped.split("(")[0] else "assignment removed"
            add(at, len(stripped), "{}", kind)
        for m in found[first_of_line:]:
            m.column = m.start - begin + 1
    return found


# ---- The build's graph --------------------------------------------------------------------------------


def cmake_links(root):
    """({target: folder it is declared in}, {target: the targets its target_link_libraries name}) from the
    tree's CMakeLists.txt files: the link graph's direct edges, which the build's link lines (every
    library, transitively) do not keep."""
    folders, links = {}, defaultdict(set)
    listed = run(["git", "ls-files", "-co", "--exclude-standard", "--", "*CMakeLists.txt"], cwd=root)
    for listing in listed.splitlines():
        with open(os.path.join(root, listing), encoding="utf-8", errors="replace") as handle:
            read_cmake(handle.read(), os.path.dirname(listing), folders, links)
    return folders, links


def read_cmake(text, folder, folders, links):
    """Adds the targets one CMakeLists.txt declares and the targets each names in its link."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in re.finditer(r"\b(?:add_library|add_executable|hb_add_test_executable)\(\s*([\w.+-]+)", text):
        folders.setdefault(match.group(1), folder)
    for match in re.finditer(r"\btarget_link_libraries\(\s*([\w.+-]+)([^)]*)\)", text):
        links[match.group(1)].update(word for word in match.group(2).split()
                                     if re.fullmatch(r"[\w.+-]+", word) and word not in ("PUBLIC", "PRIVATE", "INTERFACE"))


# An object's place in the build folder names the target it belongs to and that target's folder.
OBJECT_OWNER = re.compile(r"^(.*)/CMakeFiles/([^/]+)\.dir/")
# The ranks of the executables a mutant runs, nearest first.
OWN, LINKS_IT, LINKS_A_USER, FURTHER = range(4)
# The labels of the tests that run the whole game: the end-to-end tests and the fuzz targets' replays.
WHOLE_GAME = {"e2e", "fuzz"}
WHOLE_GAME_WORDS = "whole game"
RANK_WORDS = ("its folder's", "links its library", "links a user of its library", "further")


def named_briefly(names, most=4):
    return ", ".join(names[:most]) + (f" and {len(names) - most} more" if len(names) > most else "")


class Graph:
    """Which objects compile each source or header, and which test executables link each object
    (ninja's dependency log and its graph, the game binary and content tool the end-to-end tests
    run counted among theirs through its order-only dependencies); which library each target
    names in its link (the CMakeLists.txt files)."""

    def __init__(self, tests, inputs, objects_of, folders, links, build=""):
        # tests: ctest name -> (executable relative to the build folder, labels); inputs: executable ->
        # its objects; objects_of: source or header -> the objects compiling it (paths in the build).
        self.tests, self.inputs, self.objects_of = tests, inputs, objects_of
        self.folders, self.links, self.build = folders, links, build
        self.executables = sorted({exe for exe, _ in tests.values()})

    @classmethod
    def of_build(cls, build):
        listing = json.loads(run(["ctest", "--show-only=json-v1"], cwd=build))
        tests = {}
        for test in listing["tests"]:
            command = test.get("command") or []
            if len(command) < 2:
                continue
            labels = []
            for prop in test.get("properties", []):
                if prop["name"] == "LABELS":
                    labels = prop["value"]
            # The runner, then the executable; a test running a script of the tree links nothing.
            if os.path.isabs(command[1]) and not os.path.relpath(command[1], build).startswith(".."):
                tests[test["name"]] = (os.path.relpath(command[1], build), labels)

        def norm(path):
            return os.path.relpath(os.path.normpath(os.path.join(build, path)), build)

        inputs = {}
        for exe in sorted({exe for exe, _ in tests.values()}):
            text = run(["ninja", "-C", build, "-t", "inputs", exe])
            inputs[exe] = {norm(line) for line in text.splitlines() if line.endswith(".o")}
        objects_of = defaultdict(set)
        current = None
        text = subprocess.run(["ninja", "-C", build, "-t", "deps"], stdout=subprocess.PIPE, text=True,
                              errors="surrogateescape").stdout
        for line in text.splitlines():
            if line and not line.startswith(" "):
                current = norm(line.split(":")[0])
            elif line.strip() and current:
                path = os.path.normpath(os.path.join(build, line.strip()))
                if path.startswith(ROOT + os.sep):
                    objects_of[os.path.relpath(path, ROOT)].add(current)
        if not objects_of:
            sys.exit(f"mutate: {build} has no dependency log: build it first")
        folders, links = cmake_links(ROOT)
        return cls(tests, inputs, objects_of, folders, links, build)

    def executables_for(self, path):
        objects = self.objects_of.get(path, set())
        return [exe for exe in self.executables if self.inputs[exe] & objects]

    def tests_of(self, executables):
        """The ctest names of these executables: the unit tests, then the whole-game ones."""
        unit = sorted(name for name, (exe, labels) in self.tests.items()
                      if exe in executables and not WHOLE_GAME & set(labels))
        e2e = sorted(name for name, (exe, labels) in self.tests.items() if exe in executables and WHOLE_GAME & set(labels))
        return unit, e2e

    @staticmethod
    def nearness(path, exe):
        """How many leading folders exe's (under tests/) shares with path's (under src/ or not)."""
        folder = os.path.dirname(path).split("/")
        if folder[0] == "src":
            folder = folder[1:]
        parts = os.path.dirname(exe).split("/")[1:]
        shared = 0
        while shared < min(len(parts), len(folder)) and parts[shared] == folder[shared]:
            shared += 1
        return shared

    def owners(self, path):
        """The libraries path belongs to: those of its objects declared in its folder or the nearest folder
        above it (a header is compiled into its users' objects too); all of them where none is."""
        found = set()
        for obj in self.objects_of.get(path, ()):
            match = OBJECT_OWNER.match(obj)
            if match:
                found.add((match.group(1), match.group(2)))
        folder = os.path.dirname(path)
        inside = [(f, t) for f, t in found if folder == f or folder.startswith(f + "/")]
        if inside:
            deepest = max(len(f) for f, _ in inside)
            return {t for f, t in inside if len(f) == deepest}
        return {t for _, t in found}

    def ranks(self, path, executables):
        """{executable: rank} of those given: OWN for the file's own folder's tests (tests/ui for src/ui),
        LINKS_IT for an executable naming the file's library in its link, LINKS_A_USER for one naming a
        library that names it (a direct user: actors_tests and app_tests for src/script), FURTHER for
        the rest, which link it through more libraries."""
        owners = self.owners(path)
        users = {target for target, named in self.links.items()
                 if named & owners and not self.folders.get(target, "tests/").startswith("tests/")}
        best = max((self.nearness(path, exe) for exe in executables), default=0)
        ranks = {}
        for exe in executables:
            named = self.links.get(os.path.basename(exe), set())
            if best and self.nearness(path, exe) == best:
                ranks[exe] = OWN
            elif named & owners:
                ranks[exe] = LINKS_IT
            elif named & users:
                ranks[exe] = LINKS_A_USER
            else:
                ranks[exe] = FURTHER
        return ranks

    def plan(self, path, near, e2e_too):
        """What a mutant of path runs: (the executables to build, the ctest runs in order, what is left
        out). The runs are each executable's unit tests, nearest first so that a caught mutant stops
        early, then the whole-game tests; near leaves out the executables ranked FURTHER (all of them
        run where none is nearer). What is left out is named, so that a mutant passing what ran is not
        called a survivor."""
        everything = self.executables_for(path)
        units = [exe for exe in everything if self.tests_of([exe])[0]]
        ranks = self.ranks(path, units)
        chosen = [exe for exe in units if not near or ranks[exe] < FURTHER]
        if not chosen:
            chosen = units
        chosen.sort(key=lambda exe: (ranks[exe], -self.nearness(path, exe), exe))
        groups = [(RANK_WORDS[ranks[exe]], self.tests_of([exe])[0]) for exe in chosen]
        left_out = [os.path.basename(exe) for exe in units if exe not in chosen]
        _, e2e = self.tests_of(everything)
        built = list(chosen)
        if e2e and e2e_too:
            groups.append((WHOLE_GAME_WORDS, e2e))
            built += [exe for exe in everything if self.tests_of([exe])[1]]
        elif e2e:
            left_out.append(f"the {len(e2e)} whole-game tests")
        return built, groups, left_out


def judge(groups, left_out, run_tests):
    """(outcome, detail) of a built mutant: its runs in order, each run_tests(names) -> (passed, timed
    out, failures), until one fails."""
    for rank, names in groups:
        passed, timed_out, failures = run_tests(names)
        if timed_out:
            return "caught", f"time limit of the mutant's tests ({rank})"
        if not passed:
            # ctest failing with no test failing (none found, an executable missing) ran nothing.
            failed = [(name, why) for name, why in failures if not why.startswith("Not Run")]
            if not failed:
                missing = ", ".join(name for name, _ in failures)
                return "not run", f"ctest ran no test of {rank}" + (f" ({missing}: Not Run)" if missing else "")
            return "caught", "; ".join(f"{name}: {why}" for name, why in failed) + f" ({rank})"
    if left_out:
        # Passing part of what links the file says nothing of the rest.
        return "not run", f"passed {len(groups)} runs; not run: {named_briefly(left_out)}"
    return "survived", ""


# ---- Job copies ---------------------------------------------------------------------------------------


def cache_options(build):
    """The main build's configuration, for the copies (the same flags, so the compiler cache hits)."""
    options = []
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            match = re.match(r"^(CMAKE_BUILD_TYPE|HB_\w+):(\w+)=(.*)$", line.strip())
            if match:
                options.append(f"-D{match.group(1)}:{match.group(2)}={match.group(3)}")
    return options


class Job:
    def __init__(self, index, pool, build_relative, options, build_jobs):
        self.index = index
        self.tree = os.path.join(pool, f"job{index}")
        self.build = os.path.join(self.tree, build_relative)
        self.options = options
        self.build_jobs = build_jobs

    def sync(self, files):
        """Makes the copy's tree the working tree's: a file is written only where its content differs
        (with a new time, so ninja rebuilds what it feeds), files gone from the tree are removed."""
        os.makedirs(self.tree, exist_ok=True)
        manifest = os.path.join(self.tree, ".mutate-files")
        previous = set(open(manifest).read().split("\n")) if os.path.exists(manifest) else set()
        for path in files:
            source, target = os.path.join(ROOT, path), os.path.join(self.tree, path)
            if os.path.islink(source) or not os.path.isfile(source):
                continue
            with open(source, "rb") as handle:
                content = handle.read()
            try:
                with open(target, "rb") as handle:
                    if handle.read() == content:
                        continue
            except OSError:
                os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as handle:
                handle.write(content)
            shutil.copymode(source, target)
        for path in previous - set(files) - {""}:
            try:
                os.remove(os.path.join(self.tree, path))
            except OSError:
                pass
        with open(manifest, "w") as handle:
            handle.write("\n".join(files))
        if not os.path.exists(os.path.join(self.build, "build.ninja")):
            subprocess.run(["cmake", "-S", self.tree, "-B", self.build, "-G", "Ninja"] + self.options, check=True,
                           stdout=subprocess.DEVNULL)

    def make(self, targets):
        result = subprocess.run(["ninja", "-C", self.build, f"-j{self.build_jobs}"] + targets, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace")
        return result.returncode == 0, result.stdout

    def ctest(self, names, limit, stop_on_failure=True, parallel=1):
        """Runs the named tests; (all passed, timed out, failures [(ctest name, detail)], seconds per test)."""
        environment = dict(os.environ)
        environment.update(
            SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null", LP_NUM_THREADS=environment.get("LP_NUM_THREADS", "0"),
            MESA_SHADER_CACHE_DISABLE="false", MESA_SHADER_CACHE_DIR=os.path.join(self.build, "shader-cache"))
        regex = "^(" + "|".join(re.escape(name) for name in names) + ")$"
        command = ["ctest", "--test-dir", self.build, "-R", regex, f"-j{parallel}", "--output-on-failure",
                   "--no-tests=error"]
        if stop_on_failure:
            command.append("--stop-on-failure")
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                   errors="replace", env=environment, start_new_session=True)
        try:
            output, _ = process.communicate(timeout=limit)
            timed_out = False
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            output, _ = process.communicate()
            timed_out = True
        failures, seconds = [], {}
        failed_cases = defaultdict(list)
        current = None
        for line in output.splitlines():
            started = re.match(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) ", line)
            if started:
                current = started.group(1)
            status = re.match(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(.*?)\s+([\d.]+) sec$", line)
            if status:
                name, verdict = status.group(1), status.group(2)
                seconds[name] = float(status.group(3))
                if verdict != "Passed":
                    failures.append((name, verdict.strip("* ")))
                continue
            case = re.match(r"^\[  FAILED  \] (\w+[./]\S+)", line)
            if case and current and case.group(1) not in failed_cases[current]:
                failed_cases[current].append(case.group(1))
        failures = [(name, verdict + (" " + ", ".join(failed_cases[name]) if failed_cases[name] else ""))
                    for name, verdict in failures]
        passed = process.returncode == 0 and not timed_out
        return passed, timed_out, failures, seconds, output


# ---- Running ------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__, epilog=HELP,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("paths", nargs="*", help="files or folders (default: the lines of the working change)")
    parser.add_argument("--range", help="a git range (A..B): the lines it adds")
    parser.add_argument("-n", "--sample", type=int, help="run N mutants drawn at random")
    parser.add_argument("--each", action="store_true", help="-n N draws N of each file or folder given")
    parser.add_argument("--seed", type=int, default=1, help="the sample's seed (default 1)")
    parser.add_argument("-j", "--jobs", type=int, default=2, help="mutants built and run at once (default 2)")
    parser.add_argument("--build", default="build/test", help="the built test build (default build/test)")
    parser.add_argument("--pool", default="build/mutants", help="the folder of the job copies (default build/mutants)")
    parser.add_argument("--timeout", type=float, help="seconds a mutant's tests may run (default: 3x the baseline)")
    parser.add_argument("--no-e2e", action="store_true",
                        help="leave the whole-game tests out: the end-to-end tests and fuzz_replay (a mutant "
                        "passing the rest is not run)")
    parser.add_argument("--near", action="store_true",
                        help="the cheap run: leave out the executables linking the file only through more than one "
                        "library (a mutant passing the rest is not run); see below")
    parser.add_argument("--no-baseline", action="store_true", help="skip the unmutated run of the chosen tests")
    parser.add_argument("--list", action="store_true", help="print the mutants and the tests each would run, only")
    parser.add_argument("--log", help="append each mutant's result to this file as a JSON line")
    args = parser.parse_args()

    build = os.path.abspath(os.path.join(ROOT, args.build) if not os.path.isabs(args.build) else args.build)
    pool = os.path.abspath(os.path.join(ROOT, args.pool) if not os.path.isabs(args.pool) else args.pool)
    chosen = choose_lines(args)
    mutants = []
    for path in sorted(chosen):
        mutants.extend(mutants_of(path, chosen[path]))
    if not mutants:
        say("mutate: no line to mutate")
        return 0
    made = len(mutants)
    if args.sample and args.each and args.paths:
        # N of each file or folder given, so that every part of a wide run is measured.
        drawn = []
        for given in args.paths:
            prefix = os.path.relpath(os.path.abspath(given), ROOT)
            own = [m for m in mutants if m.path == prefix or m.path.startswith(prefix.rstrip("/") + "/")]
            drawn.extend(random.Random(f"{args.seed}:{prefix}").sample(own, min(args.sample, len(own))))
        mutants = sorted({m.key(): m for m in drawn}.values(), key=Mutant.key)
    elif args.sample and args.sample < len(mutants):
        mutants = random.Random(args.seed).sample(mutants, args.sample)
        mutants.sort(key=Mutant.key)
    graph = Graph.of_build(build)
    plan = {path: graph.plan(path, args.near, not args.no_e2e) for path in sorted({m.path for m in mutants})}
    say(f"mutate: {made} mutants in {len(chosen)} files, running {len(mutants)}"
        + (f" (sample, seed {args.seed})" if len(mutants) < made else "") + f" in {args.jobs} jobs")
    if args.list:
        for path, (_, groups, left_out) in plan.items():
            runs = defaultdict(list)
            for rank, names in groups:
                runs[rank].append(graph.tests[names[0]][0].split("/")[-1] if rank != WHOLE_GAME_WORDS else f"{len(names)} tests")
            say(f"{path}: " + "; ".join(f"{rank}: {', '.join(exes)}" for rank, exes in runs.items())
                + (f"; not run: {', '.join(left_out)}" if left_out else ""))
        for m in mutants:
            _, groups, left_out = plan[m.path]
            say(f"{m.path}:{m.line}:{m.column}: {m.kind}: {m.change()}  [{sum(len(names) for _, names in groups)} "
                f"tests in {len(groups)} runs" + (f"; would not run: {named_briefly(left_out)}" if left_out else "") + "]")
        return 0

    files = run(["git", "ls-files", "-co", "--exclude-standard"], cwd=ROOT).splitlines()
    build_relative = os.path.relpath(build, ROOT)
    if build_relative.startswith(".."):
        sys.exit("mutate: the build folder must be inside the tree (the copies keep it at the same place)")
    options = cache_options(build)
    jobs = [Job(k, pool, build_relative, options, 1) for k in range(args.jobs)]
    say(f"mutate: preparing {len(jobs)} copies in {os.path.relpath(pool, ROOT)}")
    with ThreadPoolExecutor(len(jobs)) as executor:
        list(executor.map(lambda job: job.sync(files), jobs))

    # Every executable the mutants need, built once in each copy from the unmutated tree.
    needed_exes = sorted({exe for executables, _, _ in plan.values() for exe in executables})
    needed_tests = sorted({t for _, groups, _ in plan.values() for _, names in groups for t in names})
    start = time.time()

    def prepare(job):
        ok, output = job.make(needed_exes) if needed_exes else (True, "")
        if not ok:
            raise RuntimeError(f"job{job.index}: the unmutated tree does not build:\n{output[-3000:]}")

    with ThreadPoolExecutor(len(jobs)) as executor:
        list(executor.map(prepare, jobs))
    say(f"mutate: copies built in {time.time() - start:.0f} s")
    baseline = {}
    if needed_tests and not args.no_baseline:
        start = time.time()
        passed, _, failures, baseline, output = jobs[0].ctest(needed_tests, None, stop_on_failure=False,
                                                              parallel=len(jobs))
        if not passed:
            say(output[-4000:])
            sys.exit("mutate: the chosen tests fail unmutated: " + ", ".join(n for n, _ in failures))
        say(f"mutate: baseline of {len(needed_tests)} tests passed in {time.time() - start:.0f} s")

    def limit(names):
        if args.timeout:
            return args.timeout
        known = sum(baseline.get(name, 300.0) for name in names)
        return 3 * known + 30

    originals = {}
    for path in plan:
        with open(os.path.join(ROOT, path), "rb") as handle:
            originals[path] = handle.read().decode("utf-8", errors="surrogateescape")
    queue = list(mutants)
    queue_lock = threading.Lock()
    log_lock = threading.Lock()
    done = [0]

    def report(m):
        with log_lock:
            done[0] += 1
            shown = {"caught": "CAUGHT", "survived": "SURVIVED", "not run": "NOT RUN", "not built": "NOT BUILT",
                     "unreached": "UNREACHED"}
            say(f"[{done[0]}/{len(mutants)}] {shown[m.outcome]:9} {m.path}:{m.line}:{m.column}: {m.kind}: {m.change()}"
                + (f"  ({m.detail})" if m.detail else ""))
            if args.log:
                with open(args.log, "a") as log:
                    log.write(json.dumps({"file": m.path, "line": m.line, "column": m.column, "kind": m.kind, "change": m.change(),
                                          "outcome": m.outcome, "detail": m.detail}) + "\n")

    def worker(job):
        while True:
            with queue_lock:
                if not queue:
                    return
                m = queue.pop(0)
            executables, groups, left_out = plan[m.path]
            if not groups:
                m.outcome, m.detail = "unreached", "no test executable links it"
                report(m)
                continue
            target = os.path.join(job.tree, m.path)
            original = originals[m.path]
            try:
                with open(target, "w", encoding="utf-8", errors="surrogateescape") as handle:
                    handle.write(original[: m.start] + m.after + original[m.end :])
                built, output = job.make(executables)
                if not built:
                    m.outcome = "not built"
                else:
                    m.outcome, m.detail = judge(groups, left_out, lambda names: job.ctest(names, limit(names))[:3])
            finally:
                # The original back, with a new time: the next build compiles it again (from the cache).
                with open(target, "w", encoding="utf-8", errors="surrogateescape") as handle:
                    handle.write(original)
            report(m)

    start = time.time()
    with ThreadPoolExecutor(len(jobs)) as executor:
        list(executor.map(worker, jobs))

    say("")
    say(f"mutate: {len(mutants)} mutants in {time.time() - start:.0f} s")
    totals = defaultdict(lambda: defaultdict(int))
    for m in mutants:
        totals[os.path.dirname(m.path)][m.outcome] += 1
        totals["all"][m.outcome] += 1
    outcomes = ("caught", "survived", "not run", "not built", "unreached")
    say(f"{'folder':40} " + " ".join(f"{o:>10}" for o in outcomes) + "      score")
    for folder in sorted(totals, key=lambda f: (f == "all", f)):
        counts = totals[folder]
        judged = counts["caught"] + counts["survived"] + counts["unreached"]
        score = f"{100.0 * counts['caught'] / judged:5.1f}%" if judged else "    -"
        say(f"{folder:40} " + " ".join(f"{counts[o]:>10}" for o in outcomes) + f"     {score}")
    survivors = [m for m in mutants if m.outcome in ("survived", "unreached")]
    if survivors:
        say("\nsurvivors:")
        for m in sorted(survivors, key=Mutant.key):
            say(f"  {m.path}:{m.line}:{m.column}: {m.kind}: {m.change()}")
    unjudged = [m for m in mutants if m.outcome == "not run"]
    if unjudged:
        say("\nnot run (what ran passed; a run without --near or --no-e2e judges them):")
        for m in sorted(unjudged, key=Mutant.key):
            say(f"  {m.path}:{m.line}:{m.column}: {m.kind}: {m.change()}  ({m.detail})")
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main())
