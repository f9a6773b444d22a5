#!/usr/bin/env python3
"""Crash and fault injection for the batch converter, with real processes and real files.

Each case converts a fixture with the real `datconv` in a fresh folder while something goes wrong,
then checks with its own byte-level comparisons that
  - the chosen file is byte-identical to the fixture,
  - the copy path holds what it held before (nothing, or an earlier file) or the complete converted
    copy (the output of an uninjected run; for the first fixture checked once against the golden
    copy given with --golden), nothing else,
  - a failure was reported (non-zero exit status and a message on stderr), and exit status 0 came
    only with a complete copy,
  - no temporary file is left behind, even when the process was killed (a copy is unnamed until it
    is put in place), but for a copy the trace shows under its spare name when the process was
    killed (a copy replacing an earlier file is linked under a spare name and renamed over it),
    whichever thread the kill came to.

Groups (one ctest test each, so they can run in parallel):
  crash       the process killed on entering each file-system call in turn (strace inject
              signal=KILL, k = 1, 2, ... until a run completes untouched), for every such call
  errors      ENOSPC / EIO (and a few others) injected into each write, fsync, syncfs, rename, open,
              close, read and fchmod in turn
  shortwrite  a file size limit (ulimit -f) that cuts the copy's write short, with SIGXFSZ ignored
              (a short write, then EFBIG) and with its default action (the process dies)
  race        the chosen file deleted, or replaced by a folder, while the process is stopped right
              after each file-system call in turn (strace inject signal=STOP), until the copy is
              being written
  cases       a read-only folder, a read-only file or a folder at the copy path (as root and as
              user nobody), non-ASCII names with spaces, a 64 KB value, NUL bytes, a 50 MB file;
              how a batch of 8 files and one of 12 bring their copies and names to the disk
crash, errors, shortwrite and race run with both "no file at the copy path" and "an earlier file
there" (replaced: every run is given --replace); crash and errors also with a batch (every fixture
in one run, in two folders) and with a batch of 9 files, whose copies are flushed together (only
the calls that put copies in place and flush them are faulted there).

Every thread is traced (strace -f): the main thread, the workers a run of files is converted on,
and the thread that puts a run's copies in place. strace counts each thread's calls on its own, so
"close #3" is the third close of every thread that makes three: an injected error lands in each of
them in one run, a kill in the first to get there. Each kill and error is named by the thread and
the call it landed on, and each group ends with how many cases faulted each call in each thread.
A kill can therefore not reach a call of the placing thread that the main thread made as often
earlier (the close and the folder's flush after the rename, the look at the folder before the
link): those points differ from the next kill point the placing thread does reach (the rename, or
the main thread's report once it is done) in nothing a file shows. A row of the error table that
never fires fails the group.

With --on exfat the cases run on an exFAT file system mounted through FUSE on a loop device, as on
a USB stick: no unnamed files there, so a copy is written under a hidden temporary name just
before it is put in place. A process killed then may leave that file (nothing else), and the next
run in the folder must remove it. Where no exFAT file system can be mounted, the harness says so
and ends with status 77 (skipped). The cases group is left out there: its permissions and users
mean nothing on a file system without permission bits.

Needs strace and setpriv (util-linux); tests run as root so that user nobody can be used.
"""

import argparse
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

CHOSEN = "site1.dat"
COPY = "site1_converted.dat"
EARLIER = b"; an earlier copy: kept unless a complete new copy replaces it\r\n[Version]\r\nConverted=1\r\n"
BEFORE_STATES = [("no earlier copy", None), ("earlier copy", EARLIER)]
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

# Faults injected into single calls: (system call, errno). Each row must fire somewhere in the
# errors group; a row the program never reaches is a failure, not a row to pass over.
ERROR_INJECTIONS = [
    ("write", "ENOSPC"), ("write", "EIO"),
    ("fsync", "EIO"), ("fsync", "ENOSPC"), ("syncfs", "EIO"), ("syncfs", "ENOSPC"),
    ("rename", "EIO"), ("rename", "ENOSPC"), ("linkat", "EIO"), ("linkat", "ENOSPC"),
    ("openat", "ENOSPC"), ("close", "EIO"), ("read", "EIO"), ("fchmod", "EPERM"),
    ("fchmod", "ENOSYS"),
]
# On exFAT a copy is written under a temporary name, never linked: the rows that cannot fire there.
NOT_ON_EXFAT = {("linkat", "EIO"), ("linkat", "ENOSPC")}
# A file system that cannot change a mode at all keeps no permissions: the copy is made with its
# mode, and there is nothing to report.
MODELESS = {("fchmod", "ENOSYS")}
# Calls that are not file-system calls and are left out of the kill points.
NOT_FILE_CALLS = {"execve", "mmap", "munmap", "mprotect", "clone", "clone3"}
# Traced beside the call injected into, to tell the threads apart.
THREAD_CALLS = "clone,clone3"
# Traced beside a kill, to tell the copies caught under a spare name (see Trace.spares).
PLACING_CALLS = "linkat,rename,renameat,renameat2"
SANITIZER_REPORT = re.compile(rb"(Address|Leak|UndefinedBehavior)Sanitizer|runtime error:")
TEMPORARY = re.compile(r"^\..+\.[0-9a-f]{8}\.tmp$")  # the program's temporary file names
SKIPPED = 77
MAX_K = 5000  # a run that is still being injected after this many calls has gone wrong


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# ---- An independent reading of the settings format, for "every other byte stays" checks ---------

MANAGED = {
    "version": re.compile(r"^(orvelversion|firmwareversion|converted)$"),
    "macros": re.compile(r"^(macro\(([1-9]|[1-3][0-9]|40)\)|shortmacro\(([1-9]|[1-4][0-9]|50)\)"
                         r"|extendedmacro\(([1-9]|1[0-5])\))$"),
}


def split_lines(data):
    """The lines of `data`, each with its own ending (CR LF, LF or CR)."""
    return re.findall(rb"[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+$", data)


def classify(data):
    """(managed?, line) for every line: managed lines are the keys the converter may write."""
    out = []
    section = None
    for line in split_lines(data):
        text = line.rstrip(b"\r\n").lstrip(b" \t\v")
        managed = False
        if text.startswith(b"["):
            section = text[1:].split(b"]", 1)[0].strip(b" \t\v").decode("latin-1").lower()
        elif b"=" in text and not text.startswith(b";") and section in MANAGED:
            key = text.split(b"=", 1)[0].strip(b" \t\v").decode("latin-1").lower()
            managed = bool(MANAGED[section].match(key))
        out.append((managed, line))
    return out


def unmanaged_lines(data):
    return [line for managed, line in classify(data) if not managed]


def managed_values(data):
    return [line.rstrip(b"\r\n").split(b"=", 1)[1] for managed, line in classify(data) if managed]


# ---- What a trace of every thread (strace -f) says ------------------------------------------------

CALL_LINE = re.compile(r"^(\d+) +(?:(\w+)\((.*?)(?: <unfinished \.\.\.>)?|<\.\.\. (\w+) resumed>(.*))$")


class Trace:
    """The calls of a run traced with `strace -f -y`, each as [thread id, call, its index among
    that thread's calls of that name (from 1), its text], an unfinished call and its resumption
    joined; and the threads by the names of their parts in the program: the main thread, the
    workers it starts for a run of files, and the thread that puts a run's copies in place, started
    after the workers (`helpers` is how many workers a clean run of the same files starts)."""

    def __init__(self, text, helpers):
        self.calls = []
        self.ends = {}  # thread id -> how it ended ("+++ killed by SIGKILL +++", ...)
        open_calls = {}
        seen = {}
        created = []
        for line in text.splitlines():
            if " +++ " in line or line.endswith("+++"):
                tid, _, rest = line.partition(" ")
                self.ends[tid] = rest.strip()
                continue
            m = CALL_LINE.match(line)
            if not m:
                continue
            tid = m.group(1)
            if m.group(2):
                name = m.group(2)
                seen[(tid, name)] = seen.get((tid, name), 0) + 1
                call = [tid, name, seen[(tid, name)], m.group(3)]
                self.calls.append(call)
                if line.endswith("<unfinished ...>"):
                    open_calls[tid] = call
                    continue
            elif tid in open_calls:
                call = open_calls.pop(tid)
                call[3] += m.group(5)
            else:
                continue
            child = re.search(r"= (\d+)$", call[3])
            if call[1] in ("clone", "clone3") and child:
                created.append(child.group(1))
        self.main = self.calls[0][0] if self.calls else None
        self.roles = {self.main: "main thread"}
        for n, tid in enumerate(created):
            self.roles[tid] = f"worker {n + 1}" if n < helpers else \
                "placing thread" if n == helpers else f"thread {n + 1}"

    def role(self, tid):
        return self.roles.get(tid, f"thread {tid}")

    def killed_on(self, name, k):
        """(thread, index) of the call `name` the process was killed on: unfinished (" = ?")
        when the kill came, and the k-th of its thread."""
        for tid, call, index, text in self.calls:
            if call == name and index == k and text.rstrip().endswith("= ?"):
                return self.role(tid), index
        return None

    def injected(self):
        """(thread, call, index, the file it was about, its text) of every call an error was
        injected into; the file is the path of the descriptor it was given, else the path it was
        given (relative to the folder given with it)."""
        hits = []
        for tid, call, index, text in self.calls:
            if text.endswith("(INJECTED)"):
                named = re.match(r'(?:\d+<([^>]*)>|AT_FDCWD<([^>]*)>, "([^"]*)"|"([^"]*)")', text)
                path = ""
                if named:
                    path = named.group(1) or named.group(4) or os.path.join(named.group(2), named.group(3))
                hits.append((self.role(tid), call, index, path, text))
        return hits

    def spares(self):
        """The names of the copies given a spare name (a link to the unnamed copy, beside the
        earlier file it replaces) and not yet renamed over it: a process killed then leaves each
        under that name, whichever thread the kill came to. A call the kill cut short may or may
        not have been made."""
        pending = set()
        for _, call, _, text in self.calls:
            done = text.endswith("= 0") or text.endswith("= ?")
            names = [os.path.basename(n) for n in re.findall(r'"([^"]*)"', text)
                     if TEMPORARY.match(os.path.basename(n))]
            if call == "linkat" and names and done:
                pending.add(names[-1])
            elif call.startswith("rename") and names and text.endswith("= 0"):
                pending.discard(names[0])
        return pending

    def helpers(self):
        """How many threads were started that are not the last one (the placing thread)."""
        return max(0, sum(1 for _, call, _, text in self.calls
                          if call in ("clone", "clone3") and re.search(r"= \d+$", text)) - 1)

    def counts(self):
        """{(call, thread): how often} for the file-system calls of the run."""
        out = {}
        for tid, call, _, _ in self.calls:
            if call not in NOT_FILE_CALLS:
                key = (call, self.role(tid))
                out[key] = out.get(key, 0) + 1
        return out


# ---- The harness ---------------------------------------------------------------------------------


class Subject:
    """One file a run converts: its path and the copy's (relative to the case folder), its bytes
    and the complete copy an uninjected run makes of it."""

    def __init__(self, chosen, copy, data):
        self.chosen, self.copy, self.data, self.reference = chosen, copy, data, None


class Harness:
    def __init__(self, datconv, fixtures, golden, work, verbose, stick=None):
        self.datconv = os.path.abspath(datconv)
        self.fixture = read(fixtures[0])
        self.work = work
        self.stick = stick  # the mount point of an exFAT file system, where the cases run
        self.verbose = verbose
        self.failures = []
        self.cases = 0
        self.counter = 0
        self.points = {}  # {(call, thread): cases}: where the faults of a group landed
        # A copy of the program that user nobody may run, whatever the build folder allows.
        bindir = os.path.join(work, "bin")
        os.makedirs(bindir)
        self.program = os.path.join(bindir, "datconv")
        shutil.copy2(self.datconv, self.program)
        os.chmod(self.program, 0o755)
        os.chmod(work, 0o755)
        # One file, and a batch: every fixture, each in a folder of its own but the first.
        self.single = [Subject(CHOSEN, COPY, self.fixture)]
        self.batch = [Subject(CHOSEN, COPY, self.fixture)]
        for n, path in enumerate(fixtures[1:], 2):
            stem = os.path.basename(path)[:-4]
            self.batch.append(Subject(f"folder{n}/{stem}.dat", f"folder{n}/{stem}_converted.dat",
                                      read(path)))
        for subjects in (self.single, self.batch):
            case = self.fresh_case(None, subjects)
            proc = self.run(case, args=[s.chosen for s in subjects])
            if proc.returncode != 0:
                sys.exit(f"the uninjected run failed: {proc.returncode} {proc.stderr!r}")
            for subject in subjects:
                subject.reference = read(os.path.join(case, subject.copy))
                if subject.reference == subject.data:
                    sys.exit(f"the uninjected run did not convert {subject.chosen}")
            shutil.rmtree(case)
        self.reference = self.single[0].reference
        # The copies the cases are held to are the program's own: the first is held to the copy
        # kept beside the fixture, once, so that a fault in every run cannot pass for the norm.
        if self.reference != read(golden):
            sys.exit(f"the uninjected run's copy of {fixtures[0]} differs from {golden}")
        # A batch large enough that its copies are flushed together (syncfs), in one folder.
        self.large = [Subject(f"site{n}.dat", f"site{n}_converted.dat", self.fixture)
                      for n in range(1, 10)]
        for subject in self.large:
            subject.reference = self.reference
        self.helpers = {}

    def kinds(self):
        """(kind, files, the calls to fault or None for all): one file, a batch of every fixture
        (flushed copy by copy), and a batch whose copies are flushed together, where only the
        calls that put them in place and flush them are faulted."""
        return [("one file", self.single, None), ("a batch", self.batch, None),
                ("a batch of 9", self.large, {"linkat", "rename", "syncfs"})]

    # -- cases ---------------------------------------------------------------------------------

    def fresh_case(self, before, subjects=None, data=None):
        """A new folder with the files to convert (and `before` at each copy path, if given)."""
        self.counter += 1
        case = os.path.join(self.stick or self.work, f"case{self.counter}")
        os.mkdir(case)
        os.chmod(case, 0o755)
        for subject in subjects or self.single:
            path = os.path.join(case, subject.chosen)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            write(path, subject.data if data is None else data)
            if before is not None:
                write(os.path.join(case, subject.copy), before)
        return case

    def run(self, case, prefix=(), args=(CHOSEN,), preexec=None, timeout=120):
        env = None
        if prefix and prefix[0] == "strace" and "ASAN_OPTIONS" in os.environ:
            # A sanitizer build: LeakSanitizer cannot work under ptrace; the rest of it can.
            env = dict(os.environ, ASAN_OPTIONS=os.environ["ASAN_OPTIONS"] + ":detect_leaks=0")
        # An earlier file at a copy path differs from the copy: it is replaced only when asked.
        if "--check" not in args:
            args = ["--replace"] + list(args)
        return subprocess.run(list(prefix) + [self.program] + list(args), cwd=case, env=env,
                              capture_output=True, preexec_fn=preexec, timeout=timeout)

    def strace(self, case, trace_set, inject=None, args=(CHOSEN,)):
        """Runs the program under strace, every thread of it; returns (process, Trace). An
        injection counts each thread's calls on their own: the k-th call of every thread that
        makes k of them is injected into (a kill ends the process at the first)."""
        trace = os.path.join(self.work, "trace")
        injection = ["-e", f"inject={inject}"] if inject else []
        proc = self.run(case, ["strace", "-f", "-y", "-o", trace,
                               "-e", f"trace={trace_set},{THREAD_CALLS}"] + injection, args=args)
        helpers = self.helpers.get(tuple(args), 0)
        return proc, Trace(read(trace).decode("utf-8", "replace"), helpers)

    def landed(self, group, call, thread):
        points = self.points.setdefault(group, {})
        points[call, thread] = points.get((call, thread), 0) + 1

    def report_points(self, group):
        """Prints how many cases of a group faulted each call, in each thread."""
        points = self.points.get(group, {})
        for call in sorted({call for call, _ in points}):
            threads = sorted((thread, n) for (c, thread), n in points.items() if c == call)
            print(f"     {group} points on {call}: {sum(n for _, n in threads)} ("
                  + ", ".join(f"{thread} {n}" for thread, n in threads) + ")", flush=True)

    def fail(self, label, problem, proc=None):
        detail = ""
        if proc is not None:
            detail = f" (exit {proc.returncode}, stderr {proc.stderr.decode('utf-8', 'replace')!r})"
        self.failures.append(f"{label}: {problem}{detail}")
        print(f"FAIL {label}: {problem}{detail}", flush=True)

    def check(self, label, case, before, proc, killed, must_report, subjects=None,
              chosen_intact=True, keep=False, spares=()):
        """The checks every case ends with, for each file of the run. `must_report`: a fault hit
        that the program must not pass over in silence; `spares`: the names of copies the process
        was putting in place over an earlier file when it was killed (see Trace.spares)."""
        self.cases += 1
        subjects = subjects or self.single
        problems = []
        all_complete = True
        for subject in subjects:
            chosen_path = os.path.join(case, subject.chosen)
            if chosen_intact and (not os.path.isfile(chosen_path) or
                                  read(chosen_path) != subject.data):
                problems.append(f"{subject.chosen} is not byte-identical to the original")
            copy_path = os.path.join(case, subject.copy)
            complete = False
            if os.path.lexists(copy_path):
                data = read(copy_path)
                complete = data == subject.reference
                if not complete and data != before:
                    problems.append(f"{subject.copy} holds neither what it held before nor the "
                                    "complete copy")
            elif before is not None:
                problems.append(f"the earlier file at {subject.copy} is gone")
            all_complete = all_complete and complete
        if SANITIZER_REPORT.search(proc.stderr):
            problems.append("a sanitizer report")
        if not killed:
            if proc.returncode < 0:
                problems.append(f"the process died of signal {-proc.returncode}")
            reported = proc.returncode != 0 and proc.stderr.strip() != b""
            if proc.returncode == 0 and not all_complete:
                problems.append("exit status 0 without every copy complete")
            if proc.returncode != 0 and not proc.stderr.strip():
                problems.append("a failure without a message on stderr")
            if must_report and not reported:
                problems.append("the fault was not reported")

        expected = {s.chosen for s in subjects} | {s.copy for s in subjects}
        left = sorted(set(files_below(case)) - expected)
        if self.stick and killed:  # the copy it was putting in place, under its temporary name
            left = [name for name in left if not TEMPORARY.match(os.path.basename(name))]
        left = [name for name in left if os.path.basename(name) not in spares]
        if left:
            problems.append(f"files left behind: {left}")
        for problem in problems:
            self.fail(label, problem, proc)
        if self.verbose and not problems:
            print(f"ok   {label}: exit {proc.returncode}", flush=True)
        if not keep:
            shutil.rmtree(case, ignore_errors=True)

    # -- what a clean run does ---------------------------------------------------------------------

    def call_counts(self, before, subjects=None):
        """The file-system calls of an uninjected run, each with how often the thread that makes
        it most often makes it; notes how many workers the run starts, to name the threads of
        the runs of the same files."""
        subjects = subjects or self.single
        args = [s.chosen for s in subjects]
        case = self.fresh_case(before, subjects)
        proc, trace = self.strace(case, "%file,%desc", args=args)
        if proc.returncode != 0:
            sys.exit(f"the traced uninjected run failed: {proc.stderr!r}")
        shutil.rmtree(case)
        self.helpers[tuple(args)] = trace.helpers()
        counts = {}
        for (name, _), n in trace.counts().items():
            counts[name] = max(counts.get(name, 0), n)
        return counts

    # -- groups --------------------------------------------------------------------------------

    def group_crash(self):
        for kind, subjects, only in self.kinds():
            args = [s.chosen for s in subjects]
            for state, before in BEFORE_STATES:
                calls = self.call_counts(before, subjects)
                for call in sorted(c for c in calls if only is None or c in only):
                    for k in range(1, MAX_K):
                        case = self.fresh_case(before, subjects)
                        proc, trace = self.strace(case, f"{call},{PLACING_CALLS}",
                                                  f"{call}:signal=KILL:when={k}", args)
                        killed = any("killed by SIGKILL" in end for end in trace.ends.values())
                        where = trace.killed_on(call, k)
                        label = f"crash: killed on {call} #{k}, {kind}, {state}"
                        if killed and where is None:
                            self.fail(label, "the process was killed, but not on that call", proc)
                        elif killed:
                            label = f"crash: killed on {call} #{k} of the {where[0]}, {kind}, {state}"
                            self.landed("crash", call, where[0])
                        self.check(label, case, before, proc, killed=killed, must_report=False,
                                   subjects=subjects, keep=killed,
                                   spares=trace.spares() if killed else ())
                        if not killed:
                            break
                        self.rerun_after_kill(label, case, subjects)
        self.report_points("crash")

    def rerun_after_kill(self, label, case, subjects):
        """A run in the folder of a killed one must still work: a temporary file the killed run
        left must neither get in its way nor be taken for its own. On exFAT, where such a file
        can be left whenever a run is killed, the next run removes it."""
        ours = {s.chosen for s in subjects} | {s.copy for s in subjects}
        stale = {name: read(os.path.join(case, name)) for name in files_below(case)
                 if name not in ours}
        again = self.run(case, args=[s.chosen for s in subjects])
        if again.returncode != 0 or any(read(os.path.join(case, s.copy)) != s.reference
                                        for s in subjects):
            self.fail(label, "the run after the crash did not convert", again)
        now = {name: read(os.path.join(case, name)) for name in files_below(case)
               if name not in ours}
        if self.stick:
            if now:
                self.fail(label, f"the run after the crash left {sorted(now)}", again)
        elif now != stale:
            self.fail(label, "the run after the crash changed the files the crash left", again)
        shutil.rmtree(case, ignore_errors=True)

    def group_errors(self):
        fired = set()
        for kind, subjects, only in self.kinds():
            args = [s.chosen for s in subjects]
            for state, before in BEFORE_STATES:
                counts = self.call_counts(before, subjects)
                for call, error in ERROR_INJECTIONS:
                    if call not in counts or (only is not None and call not in only):
                        continue
                    for k in range(1, MAX_K):
                        case = self.fresh_case(before, subjects)
                        proc, trace = self.strace(case, call, f"{call}:error={error}:when={k}", args)
                        hits = trace.injected()
                        label = f"errors: {error} on {call} #{k}, {kind}, {state}"
                        if not hits:
                            self.check(label, case, before, proc, killed=False, must_report=False,
                                       subjects=subjects)
                            break
                        fired.add((call, error))
                        for thread, _, _, _, _ in hits:
                            self.landed("errors", call, thread)
                        # Flushing the folder after the rename is not reported (the copy is
                        # complete by then), nor is closing a file that was only read or a copy
                        # already flushed and in place (only a copy closed before its rename, on
                        # a stick, can lose a delayed write), and files outside the case's folder
                        # (the loader's libraries, how many processors there are) are no data.
                        ignorable = all((call, error) in MODELESS or
                                        (call in ("fsync", "openat") and os.path.isdir(path) and
                                         (call == "fsync" or "O_DIRECTORY" in text)) or
                                        (call == "close" and not path.endswith(".tmp")) or
                                        not os.path.realpath(path).startswith(os.path.realpath(case) + "/")
                                        for _, _, _, path, text in hits)
                        if (call, error) in MODELESS and proc.returncode != 0:
                            self.fail(label, "a file system without modes kept a copy from being "
                                      "made", proc)
                        where = "; ".join(f"{thread} [{path}]" for thread, _, _, path, _ in hits)
                        self.check(f"{label}, in the {where}", case, before, proc, killed=False,
                                   must_report=not ignorable, subjects=subjects)
        for row in ERROR_INJECTIONS:
            if row not in fired and not (self.stick and row in NOT_ON_EXFAT):
                self.fail(f"errors: {row[1]} on {row[0]}", "the row never fired: no run made that call")
        self.report_points("errors")

    def group_shortwrite(self):
        size = len(self.reference)
        limits = sorted({0, 1, 511, 512, 1024, size - 1, size, size + 1} |
                        set(range(0, size, max(1, size // 16))))

        for state, before in BEFORE_STATES:
            for limit in limits:
                for disposition, handler in (("SIGXFSZ ignored", signal.SIG_IGN),
                                             ("SIGXFSZ default", signal.SIG_DFL)):
                    def limited(limit=limit, handler=handler):
                        signal.signal(signal.SIGXFSZ, handler)
                        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

                    case = self.fresh_case(before)
                    proc = self.run(case, preexec=limited)
                    killed = proc.returncode == -signal.SIGXFSZ
                    if killed and handler == signal.SIG_IGN:
                        self.fail(f"shortwrite {limit}", "killed although SIGXFSZ was ignored", proc)
                    label = f"shortwrite: file size limit {limit} of {size}, {disposition}, {state}"
                    self.check(label, case, before, proc, killed=killed,
                               must_report=limit < size and not killed)

    def group_race(self):
        """The chosen file goes away between the choice and the copy: the process is stopped after
        a call, the file is changed, and the process goes on."""
        for state, before in BEFORE_STATES:
            counts = self.call_counts(before)
            for how in ("deleted", "replaced by a folder"):
                for call in sorted(counts):
                    for k in range(1, MAX_K):
                        label = f"race: chosen file {how} at {call} #{k}, {state}"
                        case = self.fresh_case(before)
                        stopped, proc, temp_seen = self.stop_change_continue(case, call, k, how)
                        if not stopped:
                            self.check(label, case, before, proc, killed=False, must_report=False)
                            break
                        self.check(label, case, before, proc, killed=False, must_report=False,
                                   chosen_intact=False)
                        if temp_seen:
                            break  # the copy is being written: the chosen file is no longer read

    def stop_change_continue(self, case, call, k, how):
        trace = os.path.join(self.work, "trace")
        out_path = os.path.join(self.work, "out")
        err_path = os.path.join(self.work, "err")
        if os.path.exists(trace):
            os.unlink(trace)  # the last case's stop must not be taken for this one's
        tracees = []
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            env = None
            if "ASAN_OPTIONS" in os.environ:
                env = dict(os.environ, ASAN_OPTIONS=os.environ["ASAN_OPTIONS"] + ":detect_leaks=0")
            tracer = subprocess.Popen(
                ["strace", "-f", "-y", "-o", trace, "-e", "trace=%file,%desc",
                 "-e", f"inject={call}:signal=STOP:when={k}", self.program, CHOSEN],
                cwd=case, stdout=out, stderr=err, env=env)
            stopped = False
            temp_seen = False
            deadline = time.monotonic() + 60
            while tracer.poll() is None and time.monotonic() < deadline:
                text = read(trace) if os.path.exists(trace) else b""
                if b"--- stopped by SIGSTOP ---" in text:
                    stopped = True
                    temp_seen = b".tmp" in text
                    chosen = os.path.join(case, CHOSEN)
                    os.unlink(chosen)
                    if how != "deleted":
                        os.mkdir(chosen)
                    with open(f"/proc/{tracer.pid}/task/{tracer.pid}/children") as f:
                        tracees = [int(pid) for pid in f.read().split()]
                    # strace reports the stop before it has finished putting the process into it,
                    # so one SIGCONT may come too early: repeat it until the process has ended.
                    while tracer.poll() is None and time.monotonic() < deadline:
                        for pid in tracees:
                            try:
                                os.kill(pid, signal.SIGCONT)
                            except ProcessLookupError:
                                pass
                        try:
                            tracer.wait(timeout=0.02)
                        except subprocess.TimeoutExpired:
                            pass
                    break
                time.sleep(0.002)
            try:
                tracer.wait(timeout=max(1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                for pid in tracees:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                tracer.kill()
                tracer.wait()
                self.fail(f"race: {call} #{k}", "the stopped process did not go on")
        proc = subprocess.CompletedProcess(tracer.args, tracer.returncode, read(out_path), read(err_path))
        return stopped, proc, temp_seen

    def group_cases(self):
        self.case_refused_copy_paths()
        self.case_unusual_names()
        self.case_unusual_content()
        self.case_runs_that_write_nothing()
        self.case_batch_flushes()

    def case_runs_that_write_nothing(self):
        """A dry run and a check of a batch large enough to flush its copies together (twelve
        files): no file opened for writing, no name made or changed, no flush, nothing changed."""
        subjects = [Subject(f"site{n}.dat", f"site{n}_converted.dat", self.fixture)
                    for n in range(1, 13)]
        writes = re.compile(r"O_WRONLY|O_RDWR|O_CREAT|O_TMPFILE|O_TRUNC")
        changes = re.compile(r"^(link|rename|unlink|mkdir|rmdir|symlink|sync|fsync|fdatasync|"
                             r"syncfs|fchmod|chmod|ftruncate|truncate)")
        for option in ("--dry-run", "--check"):
            label = f"{option} of a batch"
            case = self.fresh_case(None, subjects)
            listing = snapshot(case)
            proc, trace = self.strace(case, "%file,%desc,sync,syncfs,fsync,fdatasync",
                                      args=[option] + [s.chosen for s in subjects])
            self.cases += 1
            if proc.returncode != (0 if option == "--dry-run" else 1):
                self.fail(label, "unexpected exit status", proc)
            calls = [f"{name}({text}" for _, name, _, text in trace.calls]
            written = [line for line in calls if line.startswith("open") and writes.search(line)
                       and "/dev/" not in line]
            changed = [line for line in calls if changes.match(line)]
            if written or changed:
                self.fail(label, f"it wrote or flushed: {(written + changed)[:3]}", proc)
            if snapshot(case) != listing:
                self.fail(label, "the folder changed", proc)
            shutil.rmtree(case)

    def case_batch_flushes(self):
        """How a batch's copies reach the disk: up to eight files, each copy flushed on its own
        (fsync) before it gets its name, and its folder after; a larger batch flushes its file
        system (syncfs) before the first copy gets its name and again after the last, and flushes
        no copy on its own."""
        for count in (8, 12):
            label = f"the flush of a batch of {count} files"
            subjects = [Subject(f"site{n}.dat", f"site{n}_converted.dat", self.fixture)
                        for n in range(1, count + 1)]
            case = self.fresh_case(None, subjects)
            trace_path = os.path.join(self.work, "trace")
            proc = self.run(case, ["strace", "-f", "-o", trace_path, "-e",
                                   "trace=linkat,rename,renameat,renameat2,fsync,fdatasync,syncfs"],
                            args=[s.chosen for s in subjects])
            trace = read(trace_path).decode("utf-8", "replace")
            self.cases += 1
            if proc.returncode != 0:
                self.fail(label, "the batch failed", proc)
            # Every thread's calls (the workers flush the copies they write), in the order made.
            calls = re.findall(r"^(?:\d+ +)?(linkat|rename\w*|fsync|fdatasync|syncfs)\(", trace, re.M)
            placed = [i for i, call in enumerate(calls) if call.startswith(("linkat", "rename"))]
            flushes = {name: calls.count(name) for name in ("fsync", "fdatasync", "syncfs")}
            if len(placed) < count:
                self.fail(label, f"only {len(placed)} copies were put in place", proc)
            elif count <= 8:
                if flushes["syncfs"] or flushes["fsync"] < 2 * count:
                    self.fail(label, f"not each copy and its name flushed on its own: {flushes}")
                elif calls[:count] != ["fsync"] * count or \
                        any(calls[i + 1:i + 2] != ["fsync"] for i in placed):
                    self.fail(label, f"a copy got its name unflushed, or its name was not flushed: {calls}")
            elif flushes["fsync"] or flushes["fdatasync"]:
                self.fail(label, f"copies flushed on their own: {flushes}")
            elif "syncfs" not in calls[:placed[0]] or "syncfs" not in calls[placed[-1]:]:
                self.fail(label, f"not flushed together before and after the copies got their names: {calls}")
            shutil.rmtree(case)

    def case_refused_copy_paths(self):
        """Copy paths the program may not or cannot write: each must fail with a message and leave
        the folder exactly as it was."""

        def read_only_folder(case):
            os.chmod(case, 0o555)

        def folder_at_copy(case):
            os.mkdir(os.path.join(case, COPY))
            write(os.path.join(case, COPY, "keep.txt"), b"keep me\n")

        def read_only_copy(case):
            write(os.path.join(case, COPY), EARLIER)
            os.chmod(os.path.join(case, COPY), 0o444)

        def foreign_copy(case):
            # A copy this user may not write, in a folder the user may write (so a rename over it
            # would succeed): refused as an in-place write would be.
            write(os.path.join(case, COPY), EARLIER)
            os.chmod(os.path.join(case, COPY), 0o644)
            os.chmod(case, 0o777)

        table = [
            ("read-only folder, as nobody", read_only_folder, NOBODY, "Permission denied"),
            ("folder at the copy path, as root", folder_at_copy, (), "Is a directory"),
            ("folder at the copy path, as nobody", folder_at_copy, NOBODY, "Is a directory"),
            ("read-only file at the copy path, as root", read_only_copy, (), "Permission denied"),
            ("read-only file at the copy path, as nobody", read_only_copy, NOBODY, "Permission denied"),
            ("file of another user at the copy path, as nobody", foreign_copy, NOBODY,
             "Permission denied"),
        ]
        for label, prepare, prefix, reason in table:
            case = self.fresh_case(None)
            prepare(case)
            listing = snapshot(case)
            proc = self.run(case, prefix=prefix)
            self.cases += 1
            if proc.returncode == 0 or not proc.stderr.strip():
                self.fail(label, "the failure was not reported", proc)
            elif reason.encode() not in proc.stderr or COPY.encode() not in proc.stderr:
                self.fail(label, f"the message does not name the copy and the reason {reason!r}",
                          proc)
            os.chmod(case, 0o755)
            if snapshot(case) != listing:
                self.fail(label, "the folder changed", proc)
            shutil.rmtree(case, ignore_errors=True)

    def case_unusual_names(self):
        """Paths with non-ASCII characters and spaces: the copy's name drops the last four
        characters (not bytes) of the chosen file's name."""
        table = [
            ("Kunden Zürich 2024", "Station Süd 1.dat", "Station Süd 1_converted.dat"),
            ("données à trier", "Ålesund pumpe ÆØÅé", "Ålesund pumpe _converted.dat"),
            ("  leading and trailing  ", " a b c .dat", " a b c _converted.dat"),
        ]
        for folder, chosen, copy in table:
            subject = Subject(os.path.join(folder, chosen), os.path.join(folder, copy), self.fixture)
            subject.reference = self.reference
            for before in (None, EARLIER):
                case = self.fresh_case(before, [subject])
                proc = self.run(case, args=[os.path.join(case, subject.chosen)])
                label = f"name: {folder}/{chosen}"
                if proc.returncode != 0:
                    self.fail(label, "the conversion failed", proc)
                self.check(label, case, before, proc, killed=False, must_report=False,
                           subjects=[subject])

    def case_unusual_content(self):
        """Content that must come through untouched: every line that is not a key the converter
        writes is byte-identical in the copy, and the keys it writes are as for the plain
        fixture."""
        blob = bytes(b for b in range(0x20, 0x100) if b != 0x7F) * 300
        blob = (b"\"' =;[x] " + blob)[: 64 * 1024]
        big_line = b"Entry(%d)=Log entry %d: pump %d started, level 73 percent, valve open\r\n"
        big = b"".join(big_line % (n, n, n % 7) for n in range(1, 720_000))
        table = [
            ("a 64 KB value in another section",
             self.fixture + b"[Notes]\r\nBlob=" + blob + b"\r\nAfter=1\r\n"),
            ("a 64 KB value in another section before the macros",
             b"[Notes]\r\nBlob=" + blob + b"\r\n" + self.fixture),
            ("NUL bytes",
             b"; NUL \x00 in a comment\r\nbefore\x00header=1\r\n" + self.fixture +
             b"[N\x00ul]\r\nKey\x00=\x00value\x00\r\n\x00\x00\x00\r\n[Tail]\r\nT=\x00"),
            ("a 50 MB file, big section first", b"[Log]\r\n" + big + self.fixture),
            ("a 50 MB file, big section last", self.fixture + b"[Log]\r\n" + big),
        ]
        want_managed = managed_values(self.reference)
        for label, data in table:
            case = self.fresh_case(None, data=data)
            started = time.monotonic()
            proc = self.run(case, timeout=600)
            took = time.monotonic() - started
            self.cases += 1
            copy_path = os.path.join(case, COPY)
            if proc.returncode != 0 or not os.path.exists(copy_path):
                self.fail(label, "the conversion failed", proc)
            else:
                copy = read(copy_path)
                if read(os.path.join(case, CHOSEN)) != data:
                    self.fail(label, "the chosen file changed", proc)
                if unmanaged_lines(copy) != unmanaged_lines(data):
                    self.fail(label, "a line that is not a converted key changed", proc)
                if managed_values(copy) != want_managed:
                    self.fail(label, "the converted keys differ from those of the plain fixture", proc)
                left = sorted(set(os.listdir(case)) - {CHOSEN, COPY})
                if left:
                    self.fail(label, f"files left behind: {left}", proc)
            print(f"     {label}: {len(data)} bytes converted in {took:.2f} s", flush=True)
            shutil.rmtree(case, ignore_errors=True)


def files_below(folder):
    """Every file below `folder`, as paths relative to it."""
    return [os.path.relpath(os.path.join(root, name), folder)
            for root, _, names in os.walk(folder) for name in names]


def snapshot(folder):
    """Every name, mode and content below `folder`."""
    out = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(root, name)
            st = os.lstat(path)
            out.append((os.path.relpath(path, folder), stat.S_IMODE(st.st_mode),
                        read(path) if stat.S_ISREG(st.st_mode) else None))
    return out


class ExfatStick:
    """An exFAT file system in an image in `work`, mounted through FUSE on a loop device (as root,
    with losetup, mkfs.exfat and mount.exfat-fuse); `mounted`, or `why_not`."""

    def __init__(self, work):
        self.mount, self.loop, self.mounted, self.why_not = os.path.join(work, "stick"), "", False, ""
        missing = [tool for tool in ("losetup", "mkfs.exfat", "mount.exfat-fuse")
                   if shutil.which(tool) is None]
        if missing or not os.access("/dev/fuse", os.R_OK | os.W_OK):
            self.why_not = f"missing: {' '.join(missing or ['/dev/fuse'])}"
            return
        image = os.path.join(work, "stick.img")
        with open(image, "wb") as f:
            f.truncate(256 << 20)
        os.mkdir(self.mount)
        steps = [["mkfs.exfat", image], ["losetup", "-f", "--show", image]]
        for step in steps:
            done = subprocess.run(step, capture_output=True, text=True)
            if done.returncode != 0:
                self.why_not = f"{step[0]} failed: {done.stderr.strip()}"
                return
        self.loop = done.stdout.strip()
        done = subprocess.run(["mount.exfat-fuse", self.loop, self.mount], capture_output=True, text=True)
        self.mounted = done.returncode == 0
        self.why_not = "" if self.mounted else f"mount.exfat-fuse failed: {done.stderr.strip()}"

    def unmount(self):
        if self.mounted and subprocess.run(["umount", self.mount]).returncode != 0:
            subprocess.run(["umount", "-l", self.mount])
        if self.loop:
            subprocess.run(["losetup", "-d", self.loop])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--datconv", required=True)
    parser.add_argument("--fixture", required=True, nargs="+",
                        help="dat files; the first is converted alone, all of them as a batch")
    parser.add_argument("--golden", required=True,
                        help="the complete copy of the first fixture, as it must be")
    parser.add_argument("--group", required=True,
                        choices=["crash", "errors", "shortwrite", "race", "cases", "all"])
    parser.add_argument("--on", choices=["disk", "exfat"], default="disk",
                        help="where the cases run: the system's folder for temporary files, or "
                             "an exFAT file system mounted through FUSE")
    parser.add_argument("--verbose", action="store_true")
    options = parser.parse_args()
    for tool in ("strace", "setpriv"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is needed (scripts/install-deps.sh installs it)")
    if os.geteuid() != 0:
        if options.on == "exfat":
            print("skipped: mounting an exFAT file system takes root", flush=True)
            sys.exit(SKIPPED)
        sys.exit("run as root (the cases switch to user nobody)")
    if options.on == "exfat" and options.group in ("cases", "all"):
        sys.exit("the cases group does not run on exFAT")

    work = tempfile.mkdtemp(prefix="datconv-fault-")
    stick = ExfatStick(work) if options.on == "exfat" else None
    try:
        if stick and not stick.mounted:
            print(f"skipped: no exFAT file system ({stick.why_not})", flush=True)
            sys.exit(SKIPPED)
        harness = Harness(options.datconv, options.fixture, options.golden, work, options.verbose,
                          stick.mount if stick else None)
        groups = ["crash", "errors", "shortwrite", "race", "cases"] if options.group == "all" \
            else [options.group]
        started = time.monotonic()
        for group in groups:
            getattr(harness, f"group_{group}")()
        print(f"{harness.cases} cases in {time.monotonic() - started:.1f} s, "
              f"{len(harness.failures)} failures", flush=True)
    finally:
        if stick:
            stick.unmount()
        subprocess.run(["chmod", "-R", "u+rwx", work])
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if harness.failures else 0)


if __name__ == "__main__":
    main()
