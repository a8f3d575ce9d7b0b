#!/usr/bin/env python3
"""Copies of tkcfg installing and removing the module at once in one directory.

    scripts/stress.py PATH-TO-TKCFG [PAIRS [AT-ONCE]]   (make stress)

Each round starts AT-ONCE pairs (default 8; PAIRS in all, default 400) of
copies of the real binary through pipes in one shared game directory, all at
their main menu before any gets a key: one copy of a pair installs (A), the
other removes (U, answering with the line that its own listing shows the
entry on, or 20 when it lists none, which writes the list back and removes
nothing); in every third round both copies of each pair install. The module
list starts with other modules' entries, the news and the conversation with
lines of their own. After every round, and so at the end, the directory must
hold:

- 3RDPARTY.DAT: the other modules' lines, every one byte for byte and in
  order, followed by at most one module entry (its command line and name);
  nothing else, so no corrupted and no lost line;
- LOGNOW.TXT: its own lines, then whole pairs of the news an install adds;
- BAR.TXT: the conversation as some number of refreshes leave it;
- TKL-CFG.DAT: 423 bytes; and no other file (no temporary file left);
- as many entries as the installs (counted by their news) and removals
  (at most one per copy that listed the entry) of the round leave when
  taken one after another, and the conversation as refreshed once per
  install: an entry or a refresh written away by a copy that worked from
  a stale read shows there.

A copy that exits with a status other than 0 (negative: killed by that
signal) or still runs after 60 s is a failure too. The exit status is 0 when
every round held, 1 otherwise; the first failures are shown, and the
directory is kept for a look. Not part of `make test`: its verdict depends
on timing, and it takes a while.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

ENTRY = b"C:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n"
NEWS = (b"`2       The `%Tamberlyn Tavern`2 is `@Open`2 for business!\r\n"
        b"`.                                `2-`0=`2-`0=`2-`0=`2-\r\n")
ANNOUNCEMENT = [
    b"  `%Old Man:",
    b"  `0I found a new Tavern when I was lost in the woods.",
    b"  `%Old Lady:",
    b"  `0Yea.  I found it too.  The Tamberlyn Tavern.",
]
# Eight other modules: sixteen lines, so the entry appended after them is
# line 17 and within the twenty lines a removal lists.
OTHERS = b"".join(
    b"C:\\LORD\\MOD%d\\GAME.EXE *\r\n`2Module %d of the realm\r\n" % (i, i)
    for i in range(8))
OLD_NEWS = b"`2The old news of the day\r\n`0and a second line of it\r\n"
TALK = [b"  `%%Guest %d:" % i if i % 2 == 0 else b"  `0Words, line %d." % i
        for i in range(20)]
FILES = {"3RDPARTY.DAT", "LOGNOW.TXT", "BAR.TXT", "TKL-CFG.DAT"}
TIMEOUT = 60
ESCAPES = re.compile(rb"\x1b\[[0-9;]*[A-Za-z]")
LISTED = re.compile(rb"^\s*(\d+)\s*\.\s(.*)$")


def record():
    """A record whose LORD directory is set, so that A installs."""
    r = bytearray(423)
    r[8:10] = (1).to_bytes(2, "little")  # add_path
    r[10:12] = (2).to_bytes(2, "little")  # old_man_game
    r[14:16] = (4).to_bytes(2, "little")  # interest
    r[16:20] = (10000).to_bytes(4, "little")  # fairy_cost
    r[20:28] = b"C:\\LORD\\"
    r[288:303] = b"C:\\LORD\\VOVIVI\\"
    r[369:382] = b"Silver Ravens"
    return bytes(r)


def refreshed(lines):
    """The conversation after an install: an eighteen-line window whose
    four oldest lines drop out, or the last fourteen lines of a longer one;
    then the announcement."""
    first = 4 if len(lines) <= 18 else len(lines) - 14
    kept = [lines[i] if i < len(lines) else b"" for i in range(first,
                                                                 first + 14)]
    return kept + ANNOUNCEMENT


def conversations():
    """The conversation after 0, 1, 2, ... installs, up to the one that the
    refresh no longer changes (the last stands for every later count)."""
    seen, lines = [], TALK
    while lines not in seen:
        seen.append(lines)
        lines = refreshed(lines)
    if refreshed(seen[-1]) != seen[-1]:
        raise SystemExit("stress.py: the conversation never settles")
    return [b"".join(l + b"\r\n" for l in c) for c in seen]


def seed(d):
    files = {
        "3RDPARTY.DAT": OTHERS,
        "LOGNOW.TXT": OLD_NEWS,
        "BAR.TXT": b"".join(line + b"\r\n" for line in TALK),
        "TKL-CFG.DAT": record(),
    }
    for name, data in files.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)


def start(tkcfg, d):
    return subprocess.Popen(
        [tkcfg], cwd=d, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, start_new_session=True,
        env={"PATH": "/usr/bin:/bin", "HOME": d, "TERM": "dumb",
             "LC_ALL": "C"})


class Copy:
    """One copy of the program on pipes, killed when it outlives TIMEOUT."""

    def __init__(self, tkcfg, d):
        self.p = start(tkcfg, d)
        self.timer = threading.Timer(TIMEOUT, self.p.kill)
        self.timer.start()

    def read_until(self, text):
        seen = b""
        while text not in seen:
            chunk = os.read(self.p.stdout.fileno(), 65536)
            if not chunk:
                break
            seen += chunk
        return seen

    def send(self, keys, last=False):
        try:
            self.p.stdin.write(keys)
            self.p.stdin.flush()
            if last:
                self.p.stdin.close()
        except BrokenPipeError:
            pass

    def finish(self):
        """The exit status (or "timeout"), standard error and the rest of
        standard output."""
        out = self.p.stdout.read()
        err = self.p.stderr.read()
        self.p.wait()
        timed_out = not self.timer.is_alive()
        self.timer.cancel()
        return "timeout" if timed_out else self.p.returncode, err, out


def install(copy, go, out):
    """A; a key for a pause (already added, or a message); Q."""
    copy.read_until(b"Your choice, warrior:")
    go.wait()
    copy.send(b"A Q", last=True)
    status, err, said = copy.finish()
    out.append(("A", status, err, False))
    if b"already added" in said:
        notice("A copies that found the entry already there")


def remove(copy, go, out):
    """U, then the line its own listing shows the entry on; a key for a
    pause; Q. When it lists no entry it answers 20, which removes nothing
    but still writes the list back: a copy that wrote back a stale list
    would lose an entry another copy had just added."""
    copy.read_until(b"Your choice, warrior:")
    go.wait()
    copy.send(b"U")
    listing = copy.read_until(b"Which Line #")
    line = b""
    for text in ESCAPES.sub(b"", listing).split(b"\r\n"):
        m = LISTED.match(text)
        if m and b"VOVIVI.EXE" in m.group(2).upper():
            line = m.group(1)
            break
    copy.send((line or b"20") + b"\r Q", last=True)
    status, err, said = copy.finish()
    out.append(("U", status, err, bool(line)))
    if b"changed since it was listed" in said:
        notice("U copies that found the list changed since they listed it")


def check(d):
    """What is wrong with the directory; an empty list when nothing is."""
    wrong = []
    names = set(os.listdir(d))
    if names != FILES:
        wrong.append("names in the directory: %s" % sorted(names))

    def read(name):
        try:
            with open(os.path.join(d, name), "rb") as f:
                return f.read()
        except OSError as e:
            wrong.append("%s: %s" % (name, e))
            return b""

    mods = read("3RDPARTY.DAT")
    if mods not in (OTHERS, OTHERS + ENTRY):
        entries = sum(1 for line in mods.split(b"\r\n")
                      if line.split(b" ")[0].upper().endswith(b"VOVIVI.EXE"))
        kept = OTHERS in mods
        wrong.append("3RDPARTY.DAT: %d module entries, the other modules' "
                     "lines %s: %r" % (entries, "kept" if kept else "NOT kept",
                                       mods[-300:]))
    news = read("LOGNOW.TXT")
    added = news[len(OLD_NEWS):]
    if (not news.startswith(OLD_NEWS) or
            added != NEWS * (len(added) // len(NEWS))):
        wrong.append("LOGNOW.TXT: %r" % news[-300:])
    chat = read("BAR.TXT")
    if chat not in CONVERSATIONS:
        wrong.append("BAR.TXT is no conversation that refreshes leave: %r"
                     % chat)
    if len(read("TKL-CFG.DAT")) != 423:
        wrong.append("TKL-CFG.DAT is not 423 bytes")
    return wrong


CONVERSATIONS = conversations()
# What the copies said about each other, as evidence that they overlapped.
NOTICED = {"A copies that found the entry already there": 0,
           "U copies that found the list changed since they listed it": 0}
NOTICED_LOCK = threading.Lock()


def notice(what):
    with NOTICED_LOCK:
        NOTICED[what] += 1


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    tkcfg = os.path.abspath(sys.argv[1])
    pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    at_once = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    d = tempfile.mkdtemp(prefix="tkcfg-stress.")
    seed(d)
    failures = []
    statuses = {}
    entries_seen = 0
    entries = 0
    rounds = (pairs + at_once - 1) // at_once
    installs = 0  # news pairs so far: one per install that added the entry
    for r in range(rounds):
        out = []
        n = min(at_once, pairs - r * at_once)
        # Every copy is started and at its main menu before any gets a key,
        # so that their work overlaps as much as it can.
        go = threading.Barrier(2 * n)
        threads = []
        # Every third round only installs: two installs at once must still
        # give one entry.
        jobs = (install, install) if r % 3 == 2 else (install, remove)
        for _ in range(n):
            for job in jobs:
                threads.append(threading.Thread(
                    target=job, args=(Copy(tkcfg, d), go, out)))
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        before = entries
        for kind, status, err, _ in out:
            key = "%s exit %s" % (kind, status)
            statuses[key] = statuses.get(key, 0) + 1
            if status == "timeout":
                failures.append("round %d: %s hung" % (r + 1, kind))
            elif status != 0:
                failures.append("round %d: %s exit %s: %s" % (
                    r + 1, kind, status, err.decode(errors="replace").strip()))
        wrong = check(d)
        if not wrong:
            with open(os.path.join(d, "3RDPARTY.DAT"), "rb") as f:
                entries = 1 if f.read() == OTHERS + ENTRY else 0
            with open(os.path.join(d, "LOGNOW.TXT"), "rb") as f:
                added = (len(f.read()) - len(OLD_NEWS)) // len(NEWS) - installs
            installs += added
            # Taken one after another, each install needs no entry before it
            # and each removal an entry; a removal counts only when its copy
            # listed the entry. An entry added and then written away by a
            # stale copy of the list shows as one entry too few.
            tried = sum(1 for kind, _, _, listed in out if kind == "U" and listed)
            if not before + added - tried <= entries <= before + added:
                wrong.append("%d entries before the round, %d installs, at "
                             "most %d removals, but %d entries after: an "
                             "entry was lost" % (before, added, tried, entries))
            with open(os.path.join(d, "BAR.TXT"), "rb") as f:
                if f.read() != CONVERSATIONS[min(installs,
                                                 len(CONVERSATIONS) - 1)]:
                    wrong.append("BAR.TXT is not the conversation after %d "
                                 "refreshes, one per install: a refresh was "
                                 "lost" % installs)
        entries_seen += entries
        if wrong:
            failures.extend("round %d: %s" % (r + 1, w) for w in wrong)
            break  # the state is broken; later rounds would only repeat it

    done = r + 1
    print("%d rounds of %d pairs at once (%d copies) in %s" %
          (done, at_once, sum(statuses.values()), d))
    print("exit statuses: " + ", ".join(
        "%s: %d" % kv for kv in sorted(statuses.items())))
    print("rounds that ended with the entry installed: %d of %d" %
          (entries_seen, done))
    for what, n in NOTICED.items():
        print("%s: %d" % (what, n))
    for f in failures[:20]:
        print("  " + f)
    if len(failures) > 20:
        print("  ... and %d more" % (len(failures) - 20))
    if failures:
        print("FAILED: the directory is kept: %s" % d)
        return 1
    shutil.rmtree(d)
    print("passed: at most one entry, every other line kept, nothing "
          "corrupted, no temporary file")
    return 0


if __name__ == "__main__":
    sys.exit(main())
