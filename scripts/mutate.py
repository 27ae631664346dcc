#!/usr/bin/python3
"""Mutation testing of the project's own code: small faults planted one at a time in the lines
chosen, each built into the test executables that link it and run through ctest as the suite runs
them, to show which faults no test sees.

    scripts/mutate.py [options] [file or folder ...]

With no file or folder, the lines the working change touches (git diff HEAD, and every line of
the untracked files); --range A..B takes the lines a git range adds instead; a folder is taken
whole (its tests/ and bench/ files aside). A mutant is one of: a relational or equality operator
swapped, && and || swapped, an arithmetic operator swapped (also +=, -=, *=, /=, ++ and --), an
if's or while's condition negated, a constant 0, 1 or -1 changed (true and false too), a call or
an assignment removed, a returned value replaced ({}, or the other boolean). Comments, strings
and preprocessor lines are left alone.

Each mutant is built into the test executables whose link it changes (ninja's graph and its
dependency log of the test build, default build/test, which must be built), and those
executables are run whole through ctest (their shard registrations); where the change reaches
the game binary or the content tool, the end-to-end tests run after them (--no-e2e leaves them
out). A mutant is reported as caught (by which test), survived, not built (it does not compile)
or unreached (no test executable links its file), with its file, line, column and change, then the totals
per folder. --near runs only the test executables of the file's own folder (tests/ui for src/ui),
a cheaper measure for a wide run.

Jobs run in copies of the tree, each with its own build folder, kept in a pool (default
build/mutants) so that a second run starts from built copies; the compiler cache is shared, so a
new copy builds mostly from it. A first run checks that the chosen tests pass unmutated (the
baseline, --no-baseline skips it) and times them: a mutant whose tests run past three times that
(or --timeout seconds) is caught by the time limit.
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


class Graph:
    """Which objects compile each source or header, and which test executables link each object
    (ninja's dependency log and its graph, the game binary and content tool the end-to-end tests
    run counted among theirs through its order-only dependencies)."""

    def __init__(self, build):
        self.build = build
        listing = json.loads(run(["ctest", "--show-only=json-v1"], cwd=build))
        # ctest name -> (executable relative to the build folder, labels)
        self.tests = {}
        for test in listing["tests"]:
            command = test.get("command") or []
            if len(command) < 2:
                continue
            labels = []
            for prop in test.get("properties", []):
                if prop["name"] == "LABELS":
                    labels = prop["value"]
            self.tests[test["name"]] = (os.path.relpath(command[1], build), labels)
        self.executables = sorted({exe for exe, _ in self.tests.values()})
        self.inputs = {}
        for exe in self.executables:
            text = run(["ninja", "-C", build, "-t", "inputs", exe])
            self.inputs[exe] = {self.norm(line) for line in text.splitlines() if line.endswith(".o")}
        self.objects_of = defaultdict(set)
        current = None
        text = subprocess.run(["ninja", "-C", build, "-t", "deps"], stdout=subprocess.PIPE, text=True,
                              errors="surrogateescape").stdout
        for line in text.splitlines():
            if line and not line.startswith(" "):
                current = self.norm(line.split(":")[0])
            elif line.strip() and current:
                path = os.path.normpath(os.path.join(build, line.strip()))
                if path.startswith(ROOT + os.sep):
                    self.objects_of[os.path.relpath(path, ROOT)].add(current)
        if not self.objects_of:
            sys.exit(f"mutate: {build} has no dependency log: build it first")

    def norm(self, path):
        return os.path.normpath(os.path.join(self.build, path))

    def executables_for(self, path):
        objects = self.objects_of.get(path, set())
        return [exe for exe in self.executables if self.inputs[exe] & objects]

    def tests_of(self, executables):
        """The ctest names of these executables: the unit tests, then the end-to-end ones."""
        unit = sorted(name for name, (exe, labels) in self.tests.items() if exe in executables and "e2e" not in labels)
        e2e = sorted(name for name, (exe, labels) in self.tests.items() if exe in executables and "e2e" in labels)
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

    def nearest(self, path, executables):
        """The executables of the file's own folder's tests (all, when none is)."""
        best = max((self.nearness(path, exe) for exe in executables), default=0)
        return [exe for exe in executables if self.nearness(path, exe) == best] if best else executables

    def groups_for(self, path, executables, e2e_too):
        """The ctest runs a mutant of path takes, in order: each executable's unit tests, the executables
        of the file's own folder first (tests/<folder> for src/<folder>, most likely to catch it, so
        that a caught mutant stops early), then the end-to-end tests."""

        def nearness(exe):
            return (-self.nearness(path, exe), exe)

        groups = []
        for exe in sorted(executables, key=nearness):
            unit, _ = self.tests_of([exe])
            if unit:
                groups.append(unit)
        _, e2e = self.tests_of(executables)
        if e2e and e2e_too:
            groups.append(e2e)
        return groups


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
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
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
    parser.add_argument("--no-e2e", action="store_true", help="leave the end-to-end tests out")
    parser.add_argument("--near", action="store_true",
                        help="run only the test executables of the file's own folder (no end-to-end tests)")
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
    graph = Graph(build)
    plan = {}
    for path in sorted({m.path for m in mutants}):
        executables = graph.executables_for(path)
        if args.no_e2e or args.near:
            # An executable with only end-to-end tests is not built either.
            executables = [exe for exe in executables if graph.tests_of([exe])[0]]
        if args.near:
            executables = graph.nearest(path, executables)
        plan[path] = (executables, graph.groups_for(path, executables, not (args.no_e2e or args.near)))
    say(f"mutate: {made} mutants in {len(chosen)} files, running {len(mutants)}"
        + (f" (sample, seed {args.seed})" if len(mutants) < made else "") + f" in {args.jobs} jobs")
    if args.list:
        for m in mutants:
            executables, groups = plan[m.path]
            say(f"{m.path}:{m.line}:{m.column}: {m.kind}: {m.change()}  [{sum(map(len, groups))} tests of "
                f"{len(executables)} executables]")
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
    needed_exes = sorted({exe for executables, _ in plan.values() for exe in executables})
    needed_tests = sorted({t for _, groups in plan.values() for group in groups for t in group})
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
            shown = {"caught": "CAUGHT", "survived": "SURVIVED", "not built": "NOT BUILT", "unreached": "UNREACHED"}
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
            executables, groups = plan[m.path]
            if not executables:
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
                    m.outcome = "survived"
                    for names in groups:
                        passed, timed_out, failures, _, _ = job.ctest(names, limit(names))
                        if timed_out:
                            m.outcome, m.detail = "caught", "time limit of the mutant's tests"
                        elif not passed:
                            m.outcome = "caught"
                            m.detail = "; ".join(f"{name}: {why}" for name, why in failures) or "ctest failed"
                        if m.outcome == "caught":
                            break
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
    outcomes = ("caught", "survived", "not built", "unreached")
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
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main())
