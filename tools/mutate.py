#!/usr/bin/env python3
"""A mutation pass over the game's code, run by hand (not part of `make test`).

Each mutant is one small change to one line of a game file: a number, a comparison, an
operator, a deleted step, two neighbouring steps swapped, a random draw left out. Each is
applied in turn to a scratch copy of the tree, built incrementally in a scratch build folder
of its own (configured once), and the unit and scenario tests that are off the wall clock run
against it in parallel shards, stopping at the first failure. The table says which test killed
each mutant, and which survived.

    python3 tools/mutate.py [--files src/objects/ship.cpp ...] [--jobs N] [--list]
                            [--rerun RESULTS.tsv] [--out RESULTS.tsv]
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SCRATCH = Path(tempfile.gettempdir()) / "kv-mutate"

GAME_FILES = [
    "src/core/*.cpp",
    "src/objects/*.cpp",
    "src/status/*.cpp",
    "src/sequences/*.cpp",
    "src/sprites/sprite_set.cpp",
    "src/machine/clock_random.cpp",
]

# Suites that test the host (window, sound synthesis, files, options, video) and run no rule
# of the game: they cannot tell a mutant of the game's code apart.
HOST_SUITES = [
    "Video*", "ToneSynth*", "ToneRender*", "TonePlacer*", "SteadyTonePlacer*",
    "PictureScaler*", "CanvasImage*", "Settings*", "Options*", "CommandLine*", "WebKeys*",
    "PadPresses*", "WallClockPace*", "PacedBackend*", "WindowStats*", "Font*", "SpriteArt*",
    "ReadFile*", "DataFolders*", "StandardDataFolders*", "ScoreFolder*",
]

# Mutants that need no test, by file, a pattern of the line and one of the change: each with
# the reason it changes nothing a player sees or hears, the pace or the random state.
SKIP = [
    ("src/core/busy_wait.cpp", r"kLongest", r"1\.0e15|'<'", "a bound far beyond any wait"),
    ("src/core/busy_wait.cpp", r"KV_CHECK", r"", "an assertion, not a rule"),
    ("src/core/game_state.cpp", r"GameState game\{\};", r"", "the record's definition"),
    ("src/objects/formation.cpp", r"float prevX\[4\]", r"", "the size of a working array"),
    ("src/sequences/game_over.cpp", r"kMeltBufferWords = ", r"",
     "room for a capture: any size that holds 688 words"),
    ("src/sprites/sprite_set.cpp", r"fatalError|std::to_string|const std::string", r"",
     "the wording of a load error, not a rule"),
    ("src/machine/clock_random.cpp", r"^float randomUpTo", r"", "the definition itself"),
]


@dataclass
class Mutant:
    file: str
    line: int  # 1-based; a swap changes this line and the next statement
    kind: str
    what: str
    edits: dict  # line index (0-based) -> new text
    original: str

    def key(self):
        # With the line's number: two lines of the same text are two mutants.
        return f"{self.file}:{self.line}\t{self.kind}\t{self.what}\t{self.original.strip()}"

    def changed(self):
        return " | ".join(self.edits[i].strip() for i in sorted(self.edits))


# ---------------------------------------------------------------------------------------------
# Finding mutants


def code_part(line):
    """The line up to a // comment that is not inside a string."""
    in_str = False
    for i, ch in enumerate(line):
        if ch == '"' and (i == 0 or line[i - 1] != "\\"):
            in_str = not in_str
        elif not in_str and line.startswith("//", i):
            return line[:i]
    return line


def outside_strings(code):
    """Spans of the code that lie outside string and character literals."""
    spans, start, quote = [], 0, None
    for i, ch in enumerate(code):
        if quote:
            if ch == quote and code[i - 1] != "\\":
                quote, start = None, i + 1
        elif ch in "\"'":
            spans.append((start, i))
            quote = ch
    spans.append((start, len(code)))
    return spans


def in_spans(spans, pos):
    return any(a <= pos < b for a, b in spans)


NUMBER = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+\.\d*(?:[eE][+-]?\d+)?|\d+[eE][+-]?\d+|\d+)"
                    r"([fFuUlL]*)(?![\w.])")
COMPARE = {" < ": " <= ", " <= ": " < ", " > ": " >= ", " >= ": " > ", " == ": " != ",
           " != ": " == "}
ARITH = {" + ": " - ", " - ": " + ", " * ": " / "}
LOGIC = {" && ": " || ", " || ": " && "}
STEP = re.compile(r"^\s*step\(\);\s*$")
STATEMENT = re.compile(r"^\s*(?!return\b|break\b|continue\b|const\b|static\b|constexpr\b|"
                       r"float\b|int\b|double\b|bool\b|auto\b|std::)[\w.\[\]()]+.*;\s*$")
DRAWS = [(re.compile(r"randomUpTo\(([^()]+)\)"), r"(\1)", "the draw left out"),
         (re.compile(r"randomBelow\(([^()]+)\)"), "0.0", "the draw left out"),
         (re.compile(r"clockSeconds\(\)"), "0.0f", "the clock read as 0")]


def bumped(token, suffix):
    if token.lower().startswith("0x"):
        return hex(int(token, 16) + 1) + suffix
    if re.fullmatch(r"\d+", token):
        return str(int(token) + 1) + suffix
    return repr(float(token) * 2) + suffix


def line_mutants(file, idx, line):
    code = code_part(line)
    spans = outside_strings(code)
    out = []

    def add(kind, what, new_code):
        out.append(Mutant(file, idx + 1, kind, what, {idx: new_code + line[len(code):]}, line))

    for m in NUMBER.finditer(code):
        if not in_spans(spans, m.start()):
            continue
        new = bumped(m.group(1), m.group(2))
        add("number", f"{m.group(0)} -> {new}", code[:m.start()] + new + code[m.end():])
    for table, kind in ((COMPARE, "compare"), (ARITH, "operator"), (LOGIC, "logic")):
        if table is ARITH and '"' in code:
            continue  # a + between texts joins them
        for op, new in table.items():
            for m in re.finditer(re.escape(op), code):
                if in_spans(spans, m.start()) and not code.lstrip().startswith("#"):
                    add(kind, f"'{op.strip()}' -> '{new.strip()}'",
                        code[:m.start()] + new + code[m.end():])
    for m in re.finditer(r"!(?=[(\w])", code):
        if in_spans(spans, m.start()) and code[m.start():m.start() + 2] != "!=":
            add("negation", "'!' left out", code[:m.start()] + code[m.start() + 1:])
    for m in re.finditer(r"= -(?=[\w(])", code):
        if in_spans(spans, m.start()):
            add("operator", "unary '-' left out", code[:m.start() + 2] + code[m.start() + 3:])
    for pattern, repl, what in DRAWS:
        for m in pattern.finditer(code):
            add("random", f"{m.group(0)}: {what}",
                code[:m.start()] + m.expand(repl) + code[m.end():])
    if STATEMENT.match(code) and not STEP.match(code):
        add("delete", "line deleted", "")
    return out


def swap_mutants(file, lines):
    """Two neighbouring one-line steps of a block swapped; the dispatch points stay put."""
    out = []
    simple = [i for i, l in enumerate(lines)
              if STATEMENT.match(code_part(l)) and not STEP.match(l) and "{" not in l]
    for a, b in zip(simple, simple[1:]):
        indent = lambda s: len(s) - len(s.lstrip())  # noqa: E731
        between = lines[a + 1:b]
        if indent(lines[a]) != indent(lines[b]) or not all(STEP.match(l) for l in between):
            continue
        out.append(Mutant(file, a + 1, "swap", f"with line {b + 1}: {lines[b].strip()}",
                          {a: lines[b], b: lines[a]}, lines[a]))
    return out


def skipped(m):
    for file, line_pattern, change_pattern, reason in SKIP:
        if (m.file == file and re.search(line_pattern, m.original) and
                re.search(change_pattern, m.what)):
            return reason
    if "kv-no-mutate" in m.original:
        return "marked kv-no-mutate"
    return None


def find_mutants(files):
    mutants = []
    for file in files:
        lines = (ROOT / file).read_text().split("\n")
        for idx, line in enumerate(lines):
            stripped = line.strip()
            if (not stripped or stripped.startswith(("#", "//", "namespace", "}")) or
                    STEP.match(line)):
                continue
            mutants += line_mutants(file, idx, line)
        mutants += swap_mutants(file, lines)
    mutants.sort(key=lambda m: (m.file, m.line))
    return mutants


# ---------------------------------------------------------------------------------------------
# Building and testing one mutant at a time


def tree_files():
    listed = subprocess.run(["git", "ls-files", "-co", "--exclude-standard"], cwd=ROOT,
                            check=True, capture_output=True, text=True).stdout.split("\n")
    return [f for f in listed if f and not f.startswith("build") and (ROOT / f).is_file()]


class Worker:
    def __init__(self, n, build_jobs, shards, gtest_filter, timeout_s):
        self.dir = SCRATCH / f"w{n}"
        self.tree = self.dir / "tree"
        self.build = self.dir / "build"
        self.build_jobs, self.shards, self.filter = build_jobs, shards, gtest_filter
        self.timeout_s = timeout_s
        self.changed = None  # the file the last mutant changed, still mutated in the tree

    def sync(self):
        """The scratch tree as the working tree is now; unchanged files keep their times."""
        files = tree_files()
        kept = set(files)
        for old in list(self.tree.rglob("*")) if self.tree.exists() else []:
            if old.is_file() and str(old.relative_to(self.tree)) not in kept:
                old.unlink()  # moved or removed since the last pass
        for f in files:
            src, dst = ROOT / f, self.tree / f
            if not dst.exists() or dst.read_bytes() != src.read_bytes():
                dst.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(src, dst)
        if not (self.build / "CMakeCache.txt").exists():
            flags = ["-DKV_TESTS=ON", "-DKV_LINE_TABLES=ON", "-DCMAKE_TARGET_MESSAGES=OFF"]
            if shutil.which("ld.lld"):
                flags.append("-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld")
            subprocess.run(["cmake", "-S", self.tree, "-B", self.build] + flags, check=True,
                           stdout=subprocess.DEVNULL)

    def compile(self):
        r = subprocess.run(["nice", "-n", "10", "cmake", "--build", self.build, "-j",
                            str(self.build_jobs), "--target", "kelvotrane_tests"],
                           capture_output=True, text=True)
        return r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]

    def run_tests(self):
        """None when every test passes, else the first failing test (or why it stopped)."""
        env = dict(os.environ, XDG_DATA_HOME=str(self.dir / "kept-games"),
                   GTEST_TOTAL_SHARDS=str(self.shards))
        exe = self.build / "tests" / "kelvotrane_tests"
        procs, logs = [], []
        for i in range(self.shards):
            log = tempfile.TemporaryFile(mode="w+")
            procs.append(subprocess.Popen(
                [exe, "--gtest_fail_fast", "--gtest_brief=1", f"--gtest_filter={self.filter}"],
                env=dict(env, GTEST_SHARD_INDEX=str(i)), stdout=log, stderr=subprocess.STDOUT,
                cwd=self.dir, start_new_session=True))
            logs.append(log)
        deadline = time.monotonic() + self.timeout_s
        verdict = None
        while verdict is None and any(p.poll() is None for p in procs):
            for p, log in zip(procs, logs):
                if p.poll() not in (None, 0):
                    verdict = first_failure(log, p.returncode)
                    break
            if verdict is None and time.monotonic() > deadline:
                verdict = "timeout"
            time.sleep(0.05)
        for p in procs:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        if verdict is None:
            for p, log in zip(procs, logs):
                if p.returncode != 0:
                    verdict = first_failure(log, p.returncode)
        return verdict

    def apply(self, m):
        if self.changed and self.changed != m.file:
            self.restore()
        lines = (ROOT / m.file).read_text().split("\n")
        for i, text in m.edits.items():
            lines[i] = text
        (self.tree / m.file).write_text("\n".join(lines))
        self.changed = m.file

    def restore(self):
        if self.changed:
            shutil.copyfile(ROOT / self.changed, self.tree / self.changed)
            self.changed = None


def table_key(cells):
    return "\t".join([cells[0], cells[1], cells[2], cells[6]])


def table_row(m, result, by):
    changed = m.changed()
    return (f"{m.file}:{m.line}\t{m.kind}\t{m.what}\t{changed}\t{result}\t{by or ''}\t"
            f"{m.original.strip()}")


def first_failure(log, code):
    log.seek(0)
    text = log.read()
    failed = re.findall(r"^\[  FAILED  \] ([\w/.]+)", text, re.M)
    if failed:
        return failed[0]
    started = re.findall(r"^\[ RUN      \] ([\w/.]+)", text, re.M)
    return f"{started[-1] if started else 'the test program'} (exit {code})"


# ---------------------------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--files", nargs="+", help="game files to mutate (default: the game's code)")
    ap.add_argument("--jobs", type=int, default=6, help="processes in all (default 6)")
    ap.add_argument("--list", action="store_true", help="list the mutants and stop")
    ap.add_argument("--rerun", help="run only the mutants a results file gives as survived "
                                    "(matched by line: the game files as they were then)")
    ap.add_argument("--kinds", nargs="+", help="only these kinds of mutant")
    ap.add_argument("--skip-through", nargs="+", default=[], metavar="FILE:LINE",
                    help="leave out the mutants of FILE up to LINE (a pass taken up again)")
    ap.add_argument("--skip-done", nargs="+", default=[], metavar="TABLE",
                    help="leave out the mutants these results tables already hold")
    ap.add_argument("--workers", type=int,
                    help="scratch builds, each running jobs/workers test shards "
                         "(default: jobs/3)")
    ap.add_argument("--out", default=str(SCRATCH / "results.tsv"), help="the results table")
    ap.add_argument("--filter", default="*-" + ":".join(HOST_SUITES),
                    help="the tests run, as a gtest filter")
    args = ap.parse_args()

    files = args.files or sorted(str(p.relative_to(ROOT)) for g in GAME_FILES
                                 for p in ROOT.glob(g))
    mutants = find_mutants(files)
    if args.kinds:
        mutants = [m for m in mutants if m.kind in args.kinds]
    for place in args.skip_through:
        file, last = place.rsplit(":", 1)
        mutants = [m for m in mutants if not (m.file == file and m.line <= int(last))]
    done_keys = set()
    for table in args.skip_done:
        for row in Path(table).read_text().split("\n")[1:]:
            cells = row.split("\t")
            if len(cells) >= 7:
                done_keys.add(table_key(cells))
    mutants = [m for m in mutants if m.key() not in done_keys]
    if args.rerun:
        wanted = set()
        for row in Path(args.rerun).read_text().split("\n")[1:]:
            cells = row.split("\t")
            if len(cells) >= 7 and cells[4] == "survived":
                wanted.add(table_key(cells))
        mutants = [m for m in mutants if m.key() in wanted]
    results = {}
    todo = []
    for m in mutants:
        reason = skipped(m)
        if reason:
            results[id(m)] = ("skipped", reason)
        else:
            todo.append(m)
    if args.list:
        for m in mutants:
            note = results.get(id(m), ("", ""))[1]
            print(f"{m.file}:{m.line}\t{m.kind}\t{m.what}\t{note}")
        print(f"{len(mutants)} mutants, {len(todo)} to run", file=sys.stderr)
        return 0

    workers_n = max(1, min(len(todo), args.workers or args.jobs // 3 or 1))
    shards = max(1, args.jobs // workers_n)
    workers = [Worker(n, shards, shards, args.filter, 0) for n in range(workers_n)]
    print(f"{len(todo)} mutants on {workers_n} scratch builds in {SCRATCH}, "
          f"{shards} test shards each", file=sys.stderr)

    def baseline(w):
        w.sync()
        ok, log = w.compile()
        if not ok:
            sys.exit(f"the unmutated tree does not build in {w.build}:\n{log}")
        w.timeout_s = 10**6
        start = time.monotonic()
        verdict = w.run_tests()
        if verdict:
            sys.exit(f"the unmutated tree fails {verdict}; fix it before a mutation pass")
        w.timeout_s = 5 * (time.monotonic() - start) + 20

    threads = [threading.Thread(target=baseline, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    # Rows are added as mutants finish, so a pass stopped early keeps what it found.
    header = "mutant\tkind\tchange\tline\tresult\tby\toriginal"
    out = Path(args.out)
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(header + "\n")
    lock = threading.Lock()
    done = [0]

    def work(w, chunk):
        for m in chunk:
            w.apply(m)
            ok, _ = w.compile()
            result = ("killed", w.run_tests()) if ok else ("stillborn", "does not build")
            if result[0] == "killed" and result[1] is None:
                result = ("survived", "")
            with lock:
                results[id(m)] = result
                with out.open("a") as f:
                    f.write(table_row(m, *result) + "\n")
                done[0] += 1
                print(f"[{done[0]}/{len(todo)}] {m.file}:{m.line} {m.kind} {m.what}: "
                      f"{result[0]} {result[1]}", file=sys.stderr, flush=True)
        w.restore()
        w.compile()

    size = (len(todo) + workers_n - 1) // workers_n
    threads = [threading.Thread(target=work, args=(w, todo[i * size:(i + 1) * size]))
               for i, w in enumerate(workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    rows = [header] + [table_row(m, *results[id(m)]) for m in mutants]
    out.write_text("\n".join(rows) + "\n")
    counts = {}
    for result, _ in results.values():
        counts[result] = counts.get(result, 0) + 1
    for row in rows[1:]:
        cells = row.split("\t")
        if cells[4] != "killed":
            print(f"{cells[0]:40} {cells[1]:9} {cells[2][:50]:50} {cells[4]:9} {cells[5]}")
    print(", ".join(f"{n} {r}" for r, n in sorted(counts.items())) + f"; table in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
