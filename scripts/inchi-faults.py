#!/usr/bin/env python3
"""Fault rows of the InChI call against the real binary, over loopback.

Starts the built service on a free loopback port in a scratch working
directory (empty errors_log.txt, the shipped scheme), runs each row with a
stand-in ./inchi-1 where the row needs one, then checks that a healthy stereo
request grades 1, that no child of the service is a zombie and that the pool
and the launcher are there. Prints one line per finding and the load average.
Every request loop is bounded in count and time and goes to 127.0.0.1 only.

    scripts/inchi-faults.py [--binary PATH] [--rows a,b,...] [--torus FILE]

Rows: slow (a program that sleeps 9 s), torus (320-atom stereo torus),
stop (SIGSTOP flood), lost (SIGKILL / SIGTERM to the launcher while the
program hangs), fifo, big (300 MB output and a link to /dev/zero), exit3,
fsize, disc (temp_stock/ on a nearly full 1 KiB-block file system, level by
level), start-stop (the launcher's replacement stopped before it is ready),
joiner (a program that joins the service's process group), nofile (the
launcher at its descriptor limit), held-seize and held-trace (a program
attached by a tracer that never waits, its end held, or put in a trace stop,
for 20 s beside a stereo request every 0.5 s), frozen-launcher (the launcher
in a frozen cgroup v2 for 20 s, the same requests), kill-flood (about 150
launcher SIGKILLs in 45 s under stereo load, 3 runs, temp_stock/ checked). --torus FILE writes the torus request
body to FILE and exits. Runs as root (prlimit, a loop mount in a private
mount namespace).
"""

import argparse
import json
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def loadavg():
    return read("/proc/loadavg").split()[0:3]


def proc_stat(pid):
    text = read(f"/proc/{pid}/stat")
    close = text.rfind(")")
    if close < 0:
        return None
    fields = text[close + 2:].split()
    return fields[0], int(fields[1]), int(fields[2])  # state, ppid, pgrp


def children(pid):
    out = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            out += [int(c) for c in read(f"/proc/{pid}/task/{task}/children").split()]
    except OSError:
        pass
    return out


def cmdline(pid):
    return read(f"/proc/{pid}/cmdline").replace("\0", " ")


def vm_hwm_kib(pid):
    m = re.search(r"VmHWM:\s+(\d+)", read(f"/proc/{pid}/status"))
    return int(m.group(1)) if m else -1


def alive(pid):
    s = proc_stat(pid)
    return s is not None and s[0] != "Z"


# ---- requests -----------------------------------------------------------------


def grading_body(student, correction, stereo, attempt):
    return json.dumps({
        "student": {"mol": student},
        "corectopt": {"nbmol": 1},
        "correction": {"mol_1": correction},
        "scaffold": {"scaffold": ""},
        "stereoopt": {"opt": stereo},
        "attemptid": {"id": attempt},
    })


def post(port, body, timeout=90):
    """(status, body, seconds from the last byte sent to the answer's end)."""
    data = body.encode()
    head = (f"POST /veskacgr HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            f"Content-Length: {len(data)}\r\n\r\n").encode()
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        s.sendall(head + data)
        sent = time.monotonic()
        chunks = []
        while True:
            try:
                c = s.recv(65536)
            except socket.timeout:
                break
            if not c:
                break
            chunks.append(c)
        took = time.monotonic() - sent
    finally:
        s.close()
    text = b"".join(chunks).decode("utf-8", "replace")
    status = int(text[9:12]) if len(text) >= 12 and text[9:12].isdigit() else 0
    return status, text.split("\r\n\r\n", 1)[-1], took


def grade(answer_body):
    try:
        return json.loads(answer_body)["student"].get("grade")
    except (ValueError, KeyError, TypeError):
        return None


def summary(answer):
    status, body, took = answer
    g = grade(body) if status == 200 else None
    if g is not None:
        return f"{status} grade {g} in {took:.2f} s"
    m = re.search(r"<h1>Application error (.*?)</h1>.*?Error: <b>(.*?)</b>", body, re.S)
    what = (m.group(1) + ": " + m.group(2)) if m else body[:160].replace("\n", " ")
    return f"{status} in {took:.2f} s ({what})"


# ---- the torus ------------------------------------------------------------------


def torus_molfile(rows=10, cols=16):
    """A hexagonal (honeycomb) torus of rows*cols*2 CH carbons: three ring
    bonds per atom, each atom the first atom of one wedge bond."""
    atoms = []
    index = {}
    for i in range(cols):
        for j in range(rows):
            for k in (0, 1):  # the two atoms of a cell
                index[(i, j, k)] = len(atoms) + 1
                x = 1.5 * (2 * i + k) + 0.75 * j
                y = 1.3 * j + (0.4 if k else 0.0)
                atoms.append((x, y))
    bonds = []
    for i in range(cols):
        for j in range(rows):
            a = index[(i, j, 0)]
            bonds.append((a, index[(i, j, 1)], 1))                    # a wedge of A
            bonds.append((index[(i, j, 1)], index[((i + 1) % cols, j, 0)], 1))  # of B
            bonds.append((a, index[(i, (j - 1) % rows, 1)], 0))
    lines = ["torus", "  brisendal", "",
             f"{len(atoms):3d}{len(bonds):3d}  0  0  0  0  0  0  0  0999 V2000"]
    for x, y in atoms:
        lines.append(f"{x:10.4f}{y:10.4f}{0.0:10.4f} C   0  0  0  0  0  0  0  0  0  0  0  0")
    for a, b, stereo in bonds:
        lines.append(f"{a:3d}{b:3d}  1{stereo:3d}")
    lines.append("M  END")
    return "\n".join(lines) + "\n"


def torus_reaction():
    mol = torus_molfile()
    return "$RXN\n\n      brisendal\n\n  1  1\n$MOL\n" + mol + "$MOL\n" + mol


# ---- the service ----------------------------------------------------------------


class Service:
    def __init__(self, binary, prepare=None):
        """`prepare(dir)`: the command that starts the service in `dir`, in
        place of the binary itself (it must exec the binary, so that its pid
        is the service's)."""
        self.binary = binary
        self.dir = tempfile.mkdtemp(prefix="brisendal-inchi-faults-")
        open(os.path.join(self.dir, "errors_log.txt"), "w").close()
        shutil.copy(os.path.join(ROOT, "run", "t0t3l2u4FCUR.xml"), self.dir)
        command = prepare(self.dir) if prepare else [binary, "--Port=0"]
        self.proc = subprocess.Popen(command, cwd=self.dir, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self.port = None
        ready = threading.Event()

        def reader():
            for line in self.proc.stdout:
                self.lines.append(line.rstrip("\n"))
                m = re.match(r"API is ready at http://localhost:(\d+)/", line)
                if m:
                    self.port = int(m.group(1))
                    ready.set()
            ready.set()

        threading.Thread(target=reader, daemon=True).start()
        if not ready.wait(60) or self.port is None:
            raise RuntimeError("no ready line: " + "\n".join(self.lines))
        self.pool_size = os.cpu_count() or 1
        self.substitution = read(os.path.join(ROOT, "tests", "data", "grading", "substitution.rxn"))

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def alive(self):
        return self.proc.poll() is None

    def launcher(self, wait=10.0):
        until = time.monotonic() + wait
        while time.monotonic() < until:
            for c in children(self.proc.pid):
                if "--child-launcher" in cmdline(c) and alive(c):
                    return c
            time.sleep(0.01)
        return None

    def workers(self):
        return [c for c in children(self.proc.pid) if "--indigo-worker" in cmdline(c) and alive(c)]

    def zombies(self):
        return [c for c in children(self.proc.pid) if (proc_stat(c) or ("",))[0] == "Z"]

    def program(self, text):
        path = os.path.join(self.dir, "inchi-1")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + text)
        os.chmod(path, 0o755)

    def real_program(self):
        try:
            os.remove(os.path.join(self.dir, "inchi-1"))
        except FileNotFoundError:
            pass

    def stereo(self, attempt="stereo"):
        return grading_body(self.substitution, self.substitution, "1", attempt)

    def plain(self, attempt="plain"):
        return grading_body(self.substitution, self.substitution, "0", attempt)

    def check_health(self, row):
        """The control: the real program, a stereo request graded 1, no zombie
        child (after a moment), the pool and the launcher there."""
        self.real_program()
        answer = post(self.port, self.stereo("control"))
        until = time.monotonic() + 2
        while self.zombies() and time.monotonic() < until:
            time.sleep(0.02)
        zombies = self.zombies()
        workers = len(self.workers())
        ok = (answer[0] == 200 and grade(answer[1]) == 1 and not zombies and
              workers >= self.pool_size and self.launcher() is not None and self.alive())
        report(row, "control", f"{summary(answer)}; zombies {len(zombies)}; workers {workers} of "
               f"{self.pool_size}; launcher {self.launcher()}; service alive {self.alive()}", ok)
        return ok


FAILURES = []


def report(row, what, text, ok):
    print(f"[{'ok' if ok else 'FAIL'}] {row}: {what}: {text} (load {' '.join(loadavg())})",
          flush=True)
    if not ok:
        FAILURES.append(f"{row}: {what}")


# ---- rows -----------------------------------------------------------------------


def row_slow(svc):
    svc.program("sleep 9\nexec /usr/bin/inchi_main \"$@\"\n")
    answer = post(svc.port, svc.stereo("slow"))
    report("slow", "program sleeping 9 s per call", summary(answer), answer[2] <= 31)
    svc.check_health("slow")


def row_torus(svc):
    svc.real_program()
    body = grading_body(torus_reaction(), torus_reaction(), "1", "torus")
    answer = post(svc.port, body)
    report("torus", f"320-atom stereo torus, {len(body)} bytes", summary(answer), answer[2] <= 31)
    svc.check_health("torus")


def row_stop(svc, seconds=60, clients=40):
    svc.real_program()
    end = time.monotonic() + seconds
    stereo, plain = [], []
    lock = threading.Lock()

    def client(n):
        k = 0
        while time.monotonic() < end:
            a = post(svc.port, svc.stereo(f"flood-{n}-{k}"))
            k += 1
            with lock:
                stereo.append(a)

    def plain_client():
        while time.monotonic() < end:
            t0 = time.monotonic()
            a = post(svc.port, svc.plain("plain"))
            with lock:
                plain.append(a)
            time.sleep(max(0.0, 1.0 - (time.monotonic() - t0)))

    threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
    threads.append(threading.Thread(target=plain_client))
    for t in threads:
        t.start()
    stopped = []
    time.sleep(3)
    while time.monotonic() < end - 5:
        pid = svc.launcher()
        if pid:
            os.kill(pid, signal.SIGSTOP)
            stopped.append(pid)
        time.sleep(10)
    for t in threads:
        t.join()
    slow = [a for a in stereo if a[2] > 31]
    graded = [a for a in stereo if a[0] == 200 and grade(a[1]) == 1]
    errors = {}
    for a in stereo:
        if not (a[0] == 200 and grade(a[1]) == 1):
            key = re.sub(r" in [0-9.]+ s", "", summary(a))
            key = re.sub(r"[0-9-]{17}[A-Za-z0-9_-]*-[0-9]+", "<work file>", key)
            errors[key] = errors.get(key, 0) + 1
    report("stop", f"{len(stopped)} launchers stopped (SIGSTOP, never continued), {clients} "
           f"stereo clients for {seconds} s",
           f"{len(stereo)} stereo answers, {len(graded)} graded 1, slowest "
           f"{max((a[2] for a in stereo), default=0):.2f} s, {len(slow)} above 31 s; others: "
           f"{errors}", not slow)
    bad_plain = [a for a in plain if not (a[0] == 200 and grade(a[1]) == 1 and a[2] <= 3)]
    report("stop", "a non-stereo request every second",
           f"{len(plain)} sent, {len(bad_plain)} not graded 1 within 3 s, slowest "
           f"{max((a[2] for a in plain), default=0):.2f} s", not bad_plain and plain)
    time.sleep(10)
    answer = post(svc.port, svc.stereo("after-flood"))
    report("stop", "a stereo request 10 s after the flood", summary(answer),
           answer[0] == 200 and grade(answer[1]) == 1)
    svc.check_health("stop")


HANGING = ("echo $$ >> pids.txt\n"
           "sh -c 'trap \"\" TERM; echo $$ >> pids.txt; "
           "setsid sh -c \"echo \\$\\$ >> pids.txt; sleep 60\" & sleep 60' &\n"
           "sleep 60\n")


def lose_launcher_during_call(svc, attempt, count, sig):
    """A stereo request whose program writes process ids to pids.txt; once
    `count` are there, `sig` to the launcher. The answer, the ids and their
    process groups before the signal."""
    pids_file = os.path.join(svc.dir, "pids.txt")
    launcher = svc.launcher()
    result = {}
    t = threading.Thread(target=lambda: result.setdefault("a", post(svc.port, svc.stereo(attempt))))
    t.start()
    until = time.monotonic() + 20
    while len(read(pids_file).split()) < count and time.monotonic() < until:
        time.sleep(0.01)
    pids = [int(p) for p in read(pids_file).split()]
    groups = [(proc_stat(p) or ("", 0, 0))[2] for p in pids]
    os.kill(launcher, sig)
    t.join()
    return result["a"], pids, groups


def row_lost(svc):
    for sig in (signal.SIGKILL, signal.SIGTERM):
        pids_file = os.path.join(svc.dir, "pids.txt")
        if os.path.exists(pids_file):
            os.remove(pids_file)
        svc.program(HANGING)
        answer, pids, _ = lose_launcher_during_call(svc, "hang", 3, sig)
        result = {"a": answer}
        time.sleep(1)
        left = [p for p in pids if alive(p)]
        report("lost", f"{sig.name} to the launcher while the program hangs",
               f"{summary(result['a'])}; of its {len(pids)} processes {len(left)} left 1 s after "
               f"the answer", len(pids) == 3 and not left and result["a"][0] != 200)
        svc.check_health("lost")


def row_fifo(svc):
    svc.program("mkfifo \"$1.txt\"\n")
    answer = post(svc.port, svc.stereo("fifo"))
    report("fifo", "output a FIFO", summary(answer), answer[2] <= 31 and answer[0] != 200)
    answers = []
    lock = threading.Lock()

    def one(n):
        a = post(svc.port, svc.stereo(f"fifo-{n}"))
        with lock:
            answers.append(a)

    threads = [threading.Thread(target=one, args=(n,)) for n in range(32)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    report("fifo", "32 at once", f"{len(answers)} answered, slowest "
           f"{max(a[2] for a in answers):.2f} s, statuses {sorted(set(a[0] for a in answers))}",
           all(a[2] <= 31 and a[0] != 200 for a in answers))
    svc.real_program()
    plain = post(svc.port, svc.plain("after-fifo"))
    report("fifo", "a control right after", summary(plain),
           plain[0] == 200 and grade(plain[1]) == 1 and plain[2] <= 3)
    svc.check_health("fifo")


def row_big(svc):
    cases = [
        ("output 300 MB", "{ printf 'InChI=1S/CH3Br/c1-2/h1H3\\n'; head -c 300000000 /dev/zero; }"
         " > \"$1.txt\"\n"),
        ("output a symbolic link to /dev/zero", "ln -s /dev/zero \"$1.txt\"\n"),
    ]
    for name, text in cases:
        svc.program(text)
        before = vm_hwm_kib(svc.proc.pid)
        answer = post(svc.port, svc.stereo("big"))
        grown = (vm_hwm_kib(svc.proc.pid) - before) / 1024
        report("big", name, f"{summary(answer)}; VmHWM +{grown:.1f} MiB", grown < 64)
        svc.check_health("big")


def row_exit3(svc):
    svc.program("printf 'InChI=1S/CH3Br/c1-2/h1H3' > \"$1.txt\"\nexit 3\n")
    answer = post(svc.port, svc.stereo("exit3"))
    report("exit3", "exits 3 after a partial answer", summary(answer), answer[0] != 200)
    svc.check_health("exit3")


def row_fsize(svc):
    svc.real_program()
    subprocess.run(["prlimit", f"--pid={svc.proc.pid}", "--fsize=64:"], check=True)
    answer = post(svc.port, svc.stereo("fsize"))
    subprocess.run(["prlimit", f"--pid={svc.proc.pid}", "--fsize=unlimited:"], check=True)
    report("fsize", "prlimit --fsize=64 (below a work file's size)",
           f"{summary(answer)}; service alive {svc.alive()}", svc.alive() and answer[0] != 200)
    svc.check_health("fsize")


# ---- a full disc ------------------------------------------------------------------


def stereo_chain_molfile(flip_last=False, n=167):
    """A chain of n carbons whose inner ones each carry a substituent (F, Cl,
    Br, O, N, S in turn) on a wedge or a hash: 2n - 2 atoms, n - 2
    stereocentres, an InChI line of about 2 KiB. `flip_last` turns the last
    centre: its InChI differs only after its first KiB, where a full disc
    of 1 KiB blocks cuts the program's output."""
    subs = ["F", "Cl", "Br", "O", "N", "S"]
    atoms = [("C", 1.3 * i, 0.75 * (i % 2)) for i in range(n)]
    bonds = [(i + 1, i + 2, 0) for i in range(n - 1)]
    for k, c in enumerate(range(2, n)):
        atoms.append((subs[k % len(subs)], 1.3 * (c - 1),
                      0.75 * ((c - 1) % 2) + (1.0 if (c - 1) % 2 else -1.0)))
        stereo = 1 if k * 7 % 3 else 6
        if flip_last and c == n - 1:
            stereo = 7 - stereo
        bonds.append((c, len(atoms), stereo))
    lines = ["chain", "  brisendal", "",
             f"{len(atoms):3d}{len(bonds):3d}  0  0  0  0  0  0  0  0999 V2000"]
    for symbol, x, y in atoms:
        lines.append(f"{x:10.4f}{y:10.4f}{0.0:10.4f} {symbol:<3} 0  0  0  0  0  0  0  0  0  0  0  0")
    for a, b, stereo in bonds:
        lines.append(f"{a:3d}{b:3d}  1{stereo:3d}")
    lines.append("M  END")
    return "\n".join(lines) + "\n"


def stereo_chain_reaction(flip_last=False):
    mol = stereo_chain_molfile(flip_last)
    return "$RXN\n\n      brisendal\n\n  1  1\n$MOL\n" + mol + "$MOL\n" + mol


def free_kib(path):
    st = os.statvfs(path)
    return st.f_bfree * st.f_frsize // 1024


def row_disc(svc):
    """temp_stock/ on a small ext2 file system with 1 KiB blocks (a loop
    image mounted in a private mount namespace of the service), filled to
    each level from no room for the work file to room for the whole output:
    never a 200 with a grade from a cut line, and the cut output is named."""
    scratch = tempfile.mkdtemp(prefix="brisendal-disc-")
    image = os.path.join(scratch, "temp_stock.img")
    with open(image, "wb") as f:
        f.truncate(1024 * 1024)
    subprocess.run(["mkfs.ext2", "-q", "-F", "-b", "1024", "-m", "0", "-N", "64", image],
                   check=True)
    prepare = (lambda d: ["unshare", "-m", "--propagation", "private", "sh", "-c",
                          'mkdir -p temp_stock && mount -o loop "$0" temp_stock && '
                          'exec "$1" --Port=0', image, svc.binary])
    disc = Service(svc.binary, prepare)
    try:
        stock = f"/proc/{disc.proc.pid}/root{disc.dir}/temp_stock"
        body = grading_body(stereo_chain_reaction(True), stereo_chain_reaction(), "1", "disc")
        right = post(disc.port, body)
        report("disc", f"a stereo chain, its last centre turned, with room ({free_kib(stock)} KiB "
               "free)", summary(right),
               right[0] == 200 and grade(right[1]) is not None and grade(right[1]) < 1)
        right_grade = grade(right[1])
        filler = os.open(os.path.join(stock, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
        seen = {}
        try:
            # Down from room for everything to none for the work file.
            level = free_kib(stock)
            while level > 20:
                target = min(level - 1, 45)
                while free_kib(stock) > target:
                    os.write(filler, b"x" * 1024)
                level = free_kib(stock)
                answer = post(disc.port, body)
                text = summary(answer)
                cut = "was cut" in text
                graded = answer[0] == 200 and grade(answer[1]) is not None
                ok = (graded and grade(answer[1]) == right_grade) or answer[0] != 200
                kind = ("graded" if graded else "cut output" if cut else
                        "empty output" if "empty output" in text else
                        "work file" if "work file" in text else "other")
                seen[kind] = seen.get(kind, 0) + 1
                report("disc", f"{level} KiB free", text, ok)
        finally:
            os.close(filler)
        report("disc", "levels by answer", f"{seen}", seen.get("cut output", 0) > 0)
        os.remove(os.path.join(stock, "filler"))
        left = [n for n in os.listdir(stock) if n not in ("lost+found",)]
        report("disc", "work files left", f"{left}", not left)
        disc.check_health("disc")
    finally:
        disc.stop()
        shutil.rmtree(scratch, ignore_errors=True)


# ---- the launcher held before it is ready -------------------------------------------


def row_start_stop(svc, seconds=40, attempts=4):
    """The launcher killed and its replacement stopped (SIGSTOP) as soon as
    it shows, before its ready byte where the catch is quick enough; a stereo
    request every second: graded right again within 5 s of the stop."""
    svc.real_program()
    answers = []
    lock = threading.Lock()
    end = time.monotonic() + seconds

    def client():
        k = 0
        while time.monotonic() < end:
            sent = time.monotonic()
            a = post(svc.port, svc.stereo(f"start-stop-{k}"))
            k += 1
            with lock:
                answers.append((sent, time.monotonic(), a))
            time.sleep(max(0.0, 1.0 - (time.monotonic() - sent)))

    t = threading.Thread(target=client)
    t.start()
    stops = []
    time.sleep(2)
    for _ in range(attempts):
        if time.monotonic() > end - 8:
            break
        old = svc.launcher()
        known = set(children(svc.proc.pid))
        lines_before = len(svc.lines)
        os.kill(old, signal.SIGKILL)
        caught = None
        until = time.monotonic() + 10
        while caught is None and time.monotonic() < until:
            for c in children(svc.proc.pid):
                if c not in known and "--child-launcher" in cmdline(c):
                    os.kill(c, signal.SIGSTOP)
                    caught = c
                    break
        stops.append((caught, time.monotonic(), lines_before))
        time.sleep(7)
    t.join()
    for caught, at, lines_before in stops:
        said = [l for l in svc.lines[lines_before:] if f"launcher {caught} " in l]
        before_ready = any("before it was ready" in l for l in said)
        after = [(sent, done, a) for sent, done, a in answers
                 if sent >= at and a[0] == 200 and grade(a[1]) == 1]
        first = min((done for _, done, _ in after), default=None)
        within = first is not None and first - at <= 5
        report("start-stop", f"launcher {caught} stopped "
               f"{'before its ready byte' if before_ready else 'after its ready byte'}",
               f"first stereo grade 1 {first - at:.2f} s after the stop" if first else
               "no stereo grade 1 after the stop", caught is not None and within)
    hits = 0
    for caught, _, lines_before in stops:
        hits += any(f"launcher {caught} " in l and "before it was ready" in l
                    for l in svc.lines[lines_before:])
    wrong = [a for _, _, a in answers if a[0] == 200 and grade(a[1]) != 1]
    report("start-stop", f"{len(stops)} stops, {hits} before the ready byte",
           f"{len(answers)} stereo answers, {len(wrong)} a wrong 200", hits > 0 and not wrong)
    svc.check_health("start-stop")


# ---- a program in the service's own group --------------------------------------------


def row_joiner(svc):
    """A program that moves itself into the service's process group and
    starts a child, then the launcher killed: nothing of theirs is left 3 s
    after the answer, and no zombie."""
    pids_file = os.path.join(svc.dir, "pids.txt")
    if os.path.exists(pids_file):
        os.remove(pids_file)
    group = os.getpgid(svc.proc.pid)
    svc.program("exec python3 -c '\n"
                "import os, sys, time\n"
                "os.setpgid(0, int(sys.argv[1]))\n"
                "child = os.fork()\n"
                "if child == 0:\n"
                "    time.sleep(120)\n"
                "    os._exit(0)\n"
                "with open(\"pids.txt\", \"a\") as f:\n"
                "    f.write(\"%d %d\\n\" % (os.getpid(), child))\n"
                "time.sleep(120)\n"
                f"' {group}\n")
    answer, pids, groups = lose_launcher_during_call(svc, "join", 2, signal.SIGKILL)
    result = {"a": answer}
    time.sleep(3)
    left = [p for p in pids if proc_stat(p) is not None]
    report("joiner", f"a program and its child in the service's group {group} (theirs: {groups}), "
           "the launcher killed",
           f"{summary(result['a'])}; of their {len(pids)} processes {len(left)} left 3 s after "
           f"the answer; zombies of the service {len(svc.zombies())}",
           len(pids) == 2 and groups == [group, group] and not left and not svc.zombies())
    svc.check_health("joiner")


# ---- the launcher out of descriptors ---------------------------------------------------


def row_nofile(svc):
    """The launcher's descriptor limit at its open count: a stereo request is
    answered within 3 s, graded right by a new launcher."""
    svc.real_program()
    launcher = svc.launcher()
    count = len(os.listdir(f"/proc/{launcher}/fd"))
    subprocess.run(["prlimit", f"--pid={launcher}", f"--nofile={count}:"], check=True)
    answer = post(svc.port, svc.stereo("nofile"))
    now = svc.launcher()
    report("nofile", f"launcher {launcher} at its {count} open descriptors",
           f"{summary(answer)}; launcher now {now}",
           answer[0] == 200 and grade(answer[1]) == 1 and answer[2] <= 3 and now != launcher)
    svc.check_health("nofile")


# ---- programs and launchers held from outside ----------------------------------------


def cpu_seconds(pid):
    """The processor time (user and system) a process has spent itself."""
    text = read(f"/proc/{pid}/stat")
    close = text.rfind(")")
    if close < 0:
        return 0.0
    fields = text[close + 2:].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_tracer(pid, stop, seconds):
    """A tracer process that attaches to `pid` (PTRACE_SEIZE), puts it in a
    trace stop when `stop`, never waits for it and ends after `seconds` (its
    end lets the process go). The tracer and whether it holds the process."""
    code = ("import ctypes, sys, time\n"
            "libc = ctypes.CDLL(None, use_errno=True)\n"
            "libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, "
            "ctypes.c_void_p]\n"
            "pid = int(sys.argv[1])\n"
            "ok = libc.ptrace(0x4206, pid, None, None) == 0\n"
            "if ok and sys.argv[2] == '1':\n"
            "    ok = libc.ptrace(0x4207, pid, None, None) == 0\n"
            "print('held' if ok else 'failed', flush=True)\n"
            "time.sleep(float(sys.argv[3]))\n")
    tracer = subprocess.Popen([sys.executable, "-c", code, str(pid), "1" if stop else "0",
                               str(seconds)], stdout=subprocess.PIPE, text=True)
    return tracer, tracer.stdout.readline().strip() == "held"


def paced_stereo(svc, attempt, seconds, every=0.5):
    """A stereo request every `every` s for `seconds` s, each on a thread of
    its own: [(sent, answer)], filled as they come."""
    answers = []
    lock = threading.Lock()
    threads = []

    def one(k, sent):
        a = post(svc.port, svc.stereo(f"{attempt}-{k}"))
        with lock:
            answers.append((sent, k, a))

    def pacer():
        end = time.monotonic() + seconds
        k = 0
        while time.monotonic() < end:
            t = threading.Thread(target=one, args=(k, time.monotonic()))
            t.start()
            threads.append(t)
            k += 1
            time.sleep(every)
        for t in threads:
            t.join()

    runner = threading.Thread(target=pacer)
    runner.start()
    return runner, answers


def judge_held(row, what, answers, first_ok, cpu):
    """The first answer (the held call's) within 12 s, every later one right
    within 3 s, the launcher's processor time under 2 s."""
    answers = sorted(answers, key=lambda x: x[1])
    first = answers[0][2] if answers else (0, "", 99)
    later = [a for _, _, a in answers[1:]]
    bad = [a for a in later if not (a[0] == 200 and grade(a[1]) == 1 and a[2] <= 3)]
    ok_first = first[2] <= 12 and first_ok(first)
    report(row, what + ": the first call", summary(first), ok_first)
    report(row, what + ": the later calls",
           f"{len(later)} answers, {len(bad)} not graded 1 within 3 s, slowest "
           f"{max((a[2] for a in later), default=0):.2f} s"
           + (f"; e.g. {summary(bad[0])}" if bad else ""), later and not bad)
    report(row, what + ": the launcher's processor time", f"{cpu:.2f} s", cpu < 2)


GATED = ("if mkdir held.d 2>/dev/null; then\n"
         "  echo $$ > held.pid\n"
         "  read _ < gate\n"
         "fi\n"
         "exec /usr/bin/inchi_main \"$@\"\n")


def held_program(svc, row, stop, seconds=20):
    """The first call's program attached by a tracer (PTRACE_SEIZE) that
    never waits for it, let go of its gate so that it ends (its end then
    waits for the tracer), or put in a trace stop (`stop`), for `seconds`
    s; a stereo request every 0.5 s meanwhile."""
    for name in ("held.d", "held.pid", "gate"):
        path = os.path.join(svc.dir, name)
        if os.path.isdir(path):
            os.rmdir(path)
        elif os.path.exists(path):
            os.remove(path)
    os.mkfifo(os.path.join(svc.dir, "gate"))
    svc.program(GATED)
    launcher = svc.launcher()
    cpu_before = cpu_seconds(launcher)
    runner, answers = paced_stereo(svc, row, seconds)
    pid_file = os.path.join(svc.dir, "held.pid")
    until = time.monotonic() + 20
    while not read(pid_file).strip() and time.monotonic() < until:
        time.sleep(0.01)
    program = int(read(pid_file).strip() or 0)
    tracer, held = start_tracer(program, stop, seconds)
    if not stop:
        until = time.monotonic() + 10
        while time.monotonic() < until:
            try:
                os.close(os.open(os.path.join(svc.dir, "gate"), os.O_WRONLY | os.O_NONBLOCK))
                break
            except OSError:
                time.sleep(0.01)
    runner.join()
    cpu = cpu_seconds(launcher) - cpu_before
    tracer.kill()
    tracer.wait()
    now = svc.launcher()
    what = (f"program {program} {'in a trace stop' if stop else 'attached by PTRACE_SEIZE'} "
            f"(held: {held}) for {seconds} s, a stereo request every 0.5 s; launcher {launcher}, "
            f"now {now}")
    judge_held(row, what, answers, lambda a: True, cpu)
    report(row, "the same launcher", f"{launcher} then {now}", now == launcher)
    until = time.monotonic() + 10
    while proc_stat(program) and time.monotonic() < until:
        time.sleep(0.05)
    report(row, "the held program reaped once let go", f"{proc_stat(program)}",
           proc_stat(program) is None)
    svc.check_health(row)


def row_held_seize(svc):
    held_program(svc, "held-seize", False)


def row_held_trace(svc):
    held_program(svc, "held-trace", True)


def row_frozen_launcher(svc, seconds=20):
    """The ready launcher moved into a cgroup v2 of its own, frozen for
    `seconds` s, a stereo request every 0.5 s: the first answered as the
    launcher's loss or by the next launcher, not as the program's deadline."""
    svc.real_program()
    root = "/sys/fs/cgroup/unified" if os.path.exists("/sys/fs/cgroup/unified/cgroup.procs") \
        else "/sys/fs/cgroup"
    group = os.path.join(root, f"brisendal-frozen-launcher-{os.getpid()}")
    os.makedirs(group, exist_ok=True)
    launcher = svc.launcher()
    lines_before = len(svc.lines)
    with open(os.path.join(group, "cgroup.procs"), "w") as f:
        f.write(f"{launcher}\n")
    with open(os.path.join(group, "cgroup.freeze"), "w") as f:
        f.write("1\n")
    runner, answers = paced_stereo(svc, "frozen-launcher", seconds)
    runner.join()
    now = svc.launcher()
    cpu = max(cpu_seconds(launcher), cpu_seconds(now) if now else 0.0)
    with open(os.path.join(group, "cgroup.freeze"), "w") as f:
        f.write("0\n")
    until = time.monotonic() + 10
    while time.monotonic() < until:
        try:
            os.rmdir(group)
            break
        except OSError:
            time.sleep(0.05)
    said = [l for l in svc.lines[lines_before:] if f"launcher {launcher} " in l]
    judge_held("frozen-launcher", f"launcher {launcher} frozen (cgroup v2) for {seconds} s, a "
               f"stereo request every 0.5 s; launcher now {now}", answers,
               lambda a: "did not finish within" not in summary(a), cpu)
    report("frozen-launcher", "console", "; ".join(said) or "no line",
           any("frozen cgroup" in l for l in said) and now != launcher)
    svc.check_health("frozen-launcher")


def row_kill_flood(svc, runs=3, seconds=45, kills=150, clients=4):
    """About `kills` launcher SIGKILLs in `seconds` s under stereo load, `runs`
    times: temp_stock/ empty 8 s after each, no 200 with a wrong grade."""
    svc.real_program()
    stock = os.path.join(svc.dir, "temp_stock")
    for run in range(runs):
        end = time.monotonic() + seconds
        answers = []
        lock = threading.Lock()

        def client(n):
            k = 0
            while time.monotonic() < end:
                a = post(svc.port, svc.stereo(f"kill-flood-{run}-{n}-{k}"))
                k += 1
                with lock:
                    answers.append(a)

        threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
        for t in threads:
            t.start()
        sent = 0
        while time.monotonic() < end:
            pid = svc.launcher(wait=2)
            if pid:
                try:
                    os.kill(pid, signal.SIGKILL)
                    sent += 1
                except ProcessLookupError:
                    pass
            time.sleep(seconds / kills)
        for t in threads:
            t.join()
        time.sleep(8)
        left = sorted(os.listdir(stock)) if os.path.isdir(stock) else []
        wrong = [a for a in answers if a[0] == 200 and grade(a[1]) != 1]
        right = [a for a in answers if a[0] == 200 and grade(a[1]) == 1]
        report("kill-flood", f"run {run + 1}: {sent} launcher SIGKILLs in {seconds} s beside "
               f"{clients} stereo clients",
               f"{len(answers)} answers, {len(right)} graded 1, {len(wrong)} a wrong 200; "
               f"temp_stock/ 8 s after: {left}", not left and not wrong)
        svc.check_health("kill-flood")


ROWS = {"slow": row_slow, "torus": row_torus, "stop": row_stop, "lost": row_lost,
        "fifo": row_fifo, "big": row_big, "exit3": row_exit3, "fsize": row_fsize,
        "disc": row_disc, "start-stop": row_start_stop, "joiner": row_joiner,
        "nofile": row_nofile, "held-seize": row_held_seize, "held-trace": row_held_trace,
        "frozen-launcher": row_frozen_launcher, "kill-flood": row_kill_flood}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "src", "service",
                                                         "brisendal"))
    parser.add_argument("--rows", default=",".join(ROWS))
    parser.add_argument("--torus")
    args = parser.parse_args()
    if args.torus:
        with open(args.torus, "w") as f:
            f.write(grading_body(torus_reaction(), torus_reaction(), "1", "torus"))
        return 0
    svc = Service(args.binary)
    try:
        svc.check_health("start")
        for name in args.rows.split(","):
            ROWS[name](svc)
    finally:
        svc.stop()
    print(f"{len(FAILURES)} failed" + (": " + "; ".join(FAILURES) if FAILURES else ""))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
