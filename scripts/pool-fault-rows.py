#!/usr/bin/env python3
"""Fault rows against the real service binary: the Indigo workers, the scheme
file and the refusal log under faults of the machine or of other processes.

Each row starts the service on a free loopback port in a scratch working
directory (the shipped scheme, an empty errors_log.txt), makes its fault,
sends its requests, then checks a healthy control request, the pool back to
full strength and no zombie child, and stops the service. Every wait is
bounded; nothing goes beyond 127.0.0.1.

    scripts/pool-fault-rows.py [binary] [row ...]

Rows: sent-fault, out-of-memory, descriptors, file-size, no-thread, idle-kill,
ptrace (every worker held by a tracer, as a debugger holds it),
starting-fault (SIGSEGV to every worker not ready yet, beside clients),
traced-kill (the idle workers traced by a tracer that never waits, then
killed); all by default. Runs as root: prlimit on the service's processes, and the
thread row starts the service as uid 65534, since RLIMIT_NPROC never binds
root.
"""

import base64
import hashlib
import hmac
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = os.path.join(ROOT, "build/src/service/brisendal")
SCHEME = os.path.join(ROOT, "run/t0t3l2u4FCUR.xml")
BASE = os.cpu_count() or 1
RESULTS = []


def mol_block(atoms, bonds, name=""):
    """atoms: (symbol, map, charge code); bonds: (a, b, type)."""
    lines = [name, "  brisendal", "",
             "%3d%3d  0  0  0  0  0  0  0  0999 V2000" % (len(atoms), len(bonds))]
    for i, (symbol, amap, charge) in enumerate(atoms):
        lines.append("%10.4f%10.4f%10.4f %-3s 0%3d  0  0  0  0  0  0  0%3d  0  0"
                     % (1.5 * i, 0.0, 0.0, symbol, charge, amap))
    for a, b, t in bonds:
        lines.append("%3d%3d%3d  0  0  0  0" % (a, b, t))
    lines.append("M  END")
    return "\n".join(lines) + "\n"


def benzyl_substitution(aromatic, name=""):
    """Benzyl bromide and hydroxide to benzyl alcohol and bromide; the
    Kekule form grades 1 against the aromatic one only once aromatized."""
    ring = [(i, i % 6 + 1, 4 if aromatic else (2 if i % 2 else 1)) for i in range(1, 7)]
    ring_atoms = [("C", i, 0) for i in range(1, 7)]
    bonds = ring + [(1, 7, 1), (7, 8, 1)]
    bromide = ring_atoms + [("C", 7, 0), ("Br", 8, 0)]
    alcohol = ring_atoms + [("C", 7, 0), ("O", 9, 0)]
    return ("$RXN\n\n  brisendal\n\n  2  2\n$MOL\n" + mol_block(bromide, bonds, name) +
            "$MOL\n" + mol_block([("O", 9, 5)], []) + "$MOL\n" + mol_block(alcohol, bonds) +
            "$MOL\n" + mol_block([("Br", 8, 5)], []))


def oligophenylene(rings):
    """`rings` benzene rings in Kekule form joined para, atoms mapped."""
    atoms, bonds = [], []
    for r in range(rings):
        first = 6 * r + 1
        for k in range(6):
            atoms.append(("C", first + k, 0))
        for k in range(6):
            bonds.append((first + k, first + (k + 1) % 6, 2 if k % 2 == 0 else 1))
        if r > 0:
            bonds.append((6 * (r - 1) + 4, first, 1))
    block = mol_block(atoms, bonds)
    return "$RXN\n\n  brisendal\n\n  1  1\n$MOL\n" + block + "$MOL\n" + block


CRASHING = ("$RXN\n\n  brisendal\n\n  1  1\n$MOL\n\n\n\n  0  0\nM  STY  1   2 DAT\nM  END\n"
            "$MOL\n" + mol_block([("C", 1, 0)], []))


def body(student, correction, attempt):
    return json.dumps({"student": {"mol": student}, "corectopt": {"nbmol": 1},
                       "correction": {"mol_1": correction}, "scaffold": {"scaffold": ""},
                       "stereoopt": {"opt": "0"}, "attemptid": {"id": attempt}})


def token(key_line):
    def b64(data):
        return base64.urlsafe_b64encode(data).rstrip(b"=").decode()
    header = b64(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
    payload = b64(json.dumps({"exp": int(time.time()) + 3600}).encode())
    key = base64.b64encode(key_line.encode())
    signature = b64(hmac.new(key, (header + "." + payload).encode(), hashlib.sha256).digest())
    return header + "." + payload + "." + signature


class Service:
    def __init__(self, args=(), env=None, ignore_xfsz=False, user=None):
        self.dir = tempfile.mkdtemp(prefix="brisendal-rows-")
        if user is not None:
            os.chmod(self.dir, 0o777)
        shutil.copy(SCHEME, os.path.join(self.dir, "t0t3l2u4FCUR.xml"))
        open(os.path.join(self.dir, "errors_log.txt"), "w").close()
        if user is not None:
            for name in os.listdir(self.dir):
                os.chmod(os.path.join(self.dir, name), 0o666)
        self.console_path = os.path.join(self.dir, "console.txt")
        self.console = open(self.console_path, "wb")
        environment = dict(os.environ)
        environment.update(env or {})
        previous = signal.signal(signal.SIGXFSZ, signal.SIG_IGN if ignore_xfsz else signal.SIG_DFL)
        self.proc = subprocess.Popen([BINARY, "--Port=0"] + list(args),
                                     cwd=self.dir, stdout=self.console, stderr=subprocess.STDOUT,
                                     env=environment, restore_signals=not ignore_xfsz,
                                     user=user, group=user, extra_groups=[] if user else None)
        signal.signal(signal.SIGXFSZ, previous)
        self.pid = self.proc.pid
        deadline = time.time() + 60
        self.port = None
        while time.time() < deadline and self.port is None:
            m = re.search(r"API is ready at http://localhost:(\d+)/", self.text())
            if m:
                self.port = int(m.group(1))
            elif self.proc.poll() is not None:
                raise RuntimeError("the service ended at start-up:\n" + self.text())
            else:
                time.sleep(0.05)
        if self.port is None:
            raise RuntimeError("no ready line")
        self.wait_full_pool(20)

    def text(self):
        with open(self.console_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def alive(self):
        return self.proc.poll() is None

    def post(self, text, headers="", timeout=60):
        data = text.encode()
        request = ("POST /veskacgr HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n%s\r\n"
                   % (len(data), headers)).encode() + data
        start = time.time()
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
                s.sendall(request)
                chunks = []
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    chunks.append(chunk)
        except OSError as e:
            return 0, None, "(%s)" % e, time.time() - start
        answer = b"".join(chunks).decode("utf-8", "replace")
        m = re.match(r"HTTP/1\.1 (\d+)", answer)
        status = int(m.group(1)) if m else 0
        g = re.search(r'"grade"\s*:\s*([-0-9.eE+]+)', answer)
        return status, (g.group(1) if g else None), answer, time.time() - start

    def children(self):
        out = []
        for p in os.listdir("/proc"):
            if not p.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % p) as f:
                    stat = f.read()
                with open("/proc/%s/cmdline" % p, "rb") as f:
                    cmd = f.read()
            except OSError:
                continue
            rest = stat[stat.rfind(")") + 2:].split()
            if int(rest[1]) == self.pid:
                # A worker takes its name once it is ready.
                ready = stat[stat.find("(") + 1:stat.rfind(")")] == "indigo-worker"
                out.append((int(p), rest[0], b"--indigo-worker" in cmd and ready))
        return out

    def workers(self):
        """The ready workers: a starting one is not the pool's yet."""
        return [p for p, state, worker in self.children() if worker and state != "Z"]

    def zombies(self):
        return [p for p, state, _ in self.children() if state == "Z"]

    def launcher(self):
        """True once the program launcher runs (bounded wait)."""
        deadline = time.time() + 10
        while time.time() < deadline:
            for pid in self.own_children():
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        launcher = b"--child-launcher" in f.read()
                    with open("/proc/%d/stat" % pid) as f:
                        state = f.read().rsplit(")", 1)[1].split()[0]
                except OSError:
                    continue
                if launcher and state != "Z":
                    return True
            time.sleep(0.01)
        return False

    def own_children(self):
        """The service's children from its threads' children lists, every
        state: cheaper to read than the whole of /proc."""
        out = []
        for task in os.listdir("/proc/%d/task" % self.pid):
            try:
                with open("/proc/%d/task/%s/children" % (self.pid, task)) as f:
                    out.extend(int(p) for p in f.read().split())
            except OSError:
                pass
        return out

    def wait_full_pool(self, bound, gone=()):
        start = time.time()
        while time.time() - start < bound:
            live = self.workers()
            if len(live) == BASE and not set(live) & set(gone) and not self.zombies():
                return time.time() - start
            time.sleep(0.01)
        return None

    def stop(self):
        if self.alive():
            self.proc.kill()
        self.proc.wait()
        self.console.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def record(row, ok, detail):
    line = "%-14s %s  %s  (load %s)" % (row, "ok  " if ok else "FAIL", detail, load_average())
    print(line, flush=True)
    RESULTS.append(ok)


def control(row, service, expect="1", headers=""):
    status, grade, answer, took = service.post(
        body(benzyl_substitution(False), benzyl_substitution(True), "control"), headers)
    full = service.wait_full_pool(10)
    zombies = service.zombies()
    launcher = service.launcher()
    ok = (status == 200 and grade == expect and full is not None and not zombies and
          launcher and service.alive())
    record(row + "/ctl", ok, "control %s grade %s in %.2f s; pool %s; launcher %s; %d zombies"
           % (status, grade, took, "whole" if full is not None else "NOT whole",
              "present" if launcher else "ABSENT", len(zombies)))


def row_sent_fault():
    faults = tempfile.mkdtemp(prefix="brisendal-faults-")
    service = Service(env={"BRISENDAL_INDIGO_TEST_FAULTS": faults})
    try:
        import threading
        out = {}
        student = benzyl_substitution(False, "indigo-test-pause")
        t = threading.Thread(target=lambda: out.update(
            r=service.post(body(student, benzyl_substitution(True), "sent-fault"))))
        t.start()
        seen = set()
        for sig in (signal.SIGSEGV, signal.SIGSEGV):
            deadline = time.time() + 30
            pid = None
            while pid is None and time.time() < deadline:
                for name in os.listdir(faults):
                    if name.startswith("paused-") and int(name[7:]) not in seen:
                        pid = int(name[7:])
                time.sleep(0.01)
            if pid is None:
                break
            seen.add(pid)
            os.kill(pid, sig)
        t.join()
        status, grade, _, took = out["r"]
        lines = service.text().count("sent by another process while holding 4 structures; "
                                     "they are sent again")
        record("sent-fault", status == 200 and grade == "1" and len(seen) == 2 and lines == 2,
               "SIGSEGV by kill() to %d workers in turn: %s grade %s in %.2f s, %d console lines"
               % (len(seen), status, grade, took, lines))
        control("sent-fault", service)
    finally:
        service.stop()
        shutil.rmtree(faults, ignore_errors=True)


def vm_size_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1])
    return 0


def row_out_of_memory():
    service = Service()
    try:
        rxn = oligophenylene(40)
        status, grade, _, _ = service.post(body(rxn, rxn, "oom-healthy"))
        record("oom", status == 200 and grade == "1",
               "40-ring oligophenylene without a limit: %s grade %s" % (status, grade))
        for extra_kib in (0, 16, 64, 256, 1024, 4096, 16384):
            limited = service.workers()
            for pid in limited:
                limit = (vm_size_kib(pid) + extra_kib) * 1024
                subprocess.run(["prlimit", "--pid", str(pid), "--as=%d:" % limit], check=False)
            status, grade, answer, took = service.post(body(rxn, rxn, "oom-%d" % extra_kib))
            ok = (status == 200 and grade == "1") or status == 503
            cls = "EOutOfMemory" if "EOutOfMemory" in answer else ""
            record("oom", ok, "workers at VmSize + %d KiB: %s grade %s %s in %.2f s"
                   % (extra_kib, status, grade, cls, took))
            for pid in limited:
                subprocess.run(["prlimit", "--pid", str(pid), "--as=unlimited:"],
                               check=False, stderr=subprocess.DEVNULL)
            control("oom", service)
        text = service.text()
        record("oom", "unaromatized" not in text, "console: %d 'ran out of memory', %d 'unaromatized'"
               % (text.count("ran out of memory"), text.count("unaromatized")))
    finally:
        service.stop()


def open_descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def row_descriptors():
    service = Service()
    try:
        rxn_a = benzyl_substitution(False)
        healthy = service.post(body(rxn_a, benzyl_substitution(True), "fd-healthy"))[1]
        other = body(rxn_a, open(os.path.join(ROOT, "tests/data/grading/substitution.rxn")).read(),
                     "fd-other")
        other_grade = service.post(other)[1]
        for extra in range(0, 6):
            count = open_descriptors(service.pid)
            subprocess.run(["prlimit", "--pid", str(service.pid), "--nofile=%d:" % (count + extra)],
                           check=True)
            status, grade, answer, took = service.post(other, timeout=40)
            subprocess.run(["prlimit", "--pid", str(service.pid), "--nofile=4096:"], check=True)
            ok = (status == 200 and grade == other_grade) or status in (0, 503)
            why = "EInOutError" if "EInOutError" in answer else ""
            record("descriptors", ok, "limit %d + %d descriptors: %s grade %s (right: %s) %s"
                   % (count, extra, status, grade, other_grade, why))
        control("descriptors", service, healthy)
    finally:
        service.stop()


def row_file_size():
    service = Service(args=["--JWTNEEDED"], ignore_xfsz=True)
    try:
        key = "a key of the rows"
        with open(os.path.join(service.dir, "JWTKEY.txt"), "w") as f:
            f.write(key + "\n")
        log = os.path.join(service.dir, "errors_log.txt")
        with open(log, "w") as f:
            f.write("x" * 4000 + "\r\n")
        subprocess.run(["prlimit", "--pid", str(service.pid), "--fsize=1000:"], check=True)
        status, _, _, took = service.post(body(CRASHING, CRASHING, "fsize"))
        time.sleep(0.3)
        alive = service.alive()
        line = "Cannot write to" in service.text()
        record("file-size", status == 401 and alive and line and os.path.getsize(log) == 4002,
               "refused token, errors_log.txt 4002 B, --fsize=1000: %s in %.2f s, service %s, "
               "console line %s" % (status, took, "alive" if alive else "DEAD", line))
        subprocess.run(["prlimit", "--pid", str(service.pid), "--fsize=unlimited"], check=True)
        control("file-size", service, headers="Authorization: Bearer %s\r\n" % token(key))
    finally:
        service.stop()


def set_soft_nproc(pid, uid, soft):
    """RLIMIT_NPROC binds no process of root and cannot be changed on another
    user's process without CAP_SYS_RESOURCE: a child that takes the service's
    user sets it (without an exec, which the limit would refuse)."""
    import resource
    child = os.fork()
    if child == 0:
        try:
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
            hard = resource.prlimit(pid, resource.RLIMIT_NPROC)[1]
            resource.prlimit(pid, resource.RLIMIT_NPROC, (hard if soft is None else soft, hard))
            os._exit(0)
        except BaseException:
            os._exit(1)
    return os.waitpid(child, 0)[1] == 0


def row_no_thread():
    nobody = 65534
    service = Service(user=nobody)
    try:
        set_ok = set_soft_nproc(service.pid, nobody, 1)
        statuses = []
        for i in range(3):
            status, grade, answer, took = service.post(body(CRASHING, CRASHING, "no-thread-%d" % i))
            cls = re.search(r"Application error (\w+)", answer)
            message = re.search(r"Error: <b>(.*?)</b>", answer)
            statuses.append("%d %s%s" % (status, cls.group(1) if cls else grade,
                                         " (%s)" % message.group(1) if message else ""))
        lifted = set_soft_nproc(service.pid, nobody, None)
        threads = service.text().count("Cannot create a thread") + \
            service.text().count("Resource temporarily unavailable")
        record("no-thread", set_ok and lifted and all(not s.startswith("200") for s in statuses),
               "three redos, the service as uid %d under RLIMIT_NPROC=1: %s" % (nobody, statuses))
        time.sleep(1.5)  # the pool's start retries after its pause
        full = service.wait_full_pool(10)
        killed = service.workers()
        for pid in killed:
            os.kill(pid, signal.SIGKILL)
        whole = service.wait_full_pool(2, gone=killed)
        zombies = service.zombies()
        record("no-thread", whole is not None and not zombies and full is not None,
               "limit lifted, pool %s before; %d workers SIGKILLed: pool whole after %s s, "
               "%d zombies" % ("whole" if full is not None else "NOT whole", len(killed),
                               "%.3f" % whole if whole is not None else "> 2", len(zombies)))
        control("no-thread", service)
    finally:
        service.stop()


def row_idle_kill():
    service = Service()
    try:
        killed = 0
        for _ in range(5):
            hit = service.workers()
            for pid in hit:
                os.kill(pid, signal.SIGKILL)
            killed += len(hit)
            service.wait_full_pool(10, gone=hit)
        time.sleep(0.5)
        text = service.text()
        right = len(re.findall(r"ended by signal 9 while idle; it is replaced", text))
        unasked = text.count("unasked")
        record("idle-kill", right == killed and unasked == 0,
               "%d idle workers SIGKILLed: %d lines 'ended by signal 9', %d 'unasked'"
               % (killed, right, unasked))
        control("idle-kill", service)
    finally:
        service.stop()


PTRACE_SEIZE = 0x4206
PTRACE_INTERRUPT = 0x4207
WAIT_ALL = 0x40000000  # __WALL


def start_tracer(service, seconds, collect):
    """A process that holds every Indigo worker of the service in a trace
    stop, as a debugger that attaches does (PTRACE_SEIZE, then
    PTRACE_INTERRUPT), new workers too, for `seconds`; then it ends, which
    lets them go. `collect`: it reaps the exits of what it traces (as a
    debugger does); otherwise it never waits. Returns its pid and the read
    end of a pipe that gets one line per worker held."""
    import ctypes
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(r)
            libc = ctypes.CDLL(None, use_errno=True)
            libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
            libc.ptrace.restype = ctypes.c_long
            held = set()
            end = time.time() + seconds
            while time.time() < end:
                for worker in service.workers():
                    if worker not in held and \
                            libc.ptrace(PTRACE_SEIZE, worker, None, None) == 0 and \
                            libc.ptrace(PTRACE_INTERRUPT, worker, None, None) == 0:
                        held.add(worker)
                        os.write(w, b"%d\n" % worker)
                while collect:
                    try:
                        got, _ = os.waitpid(-1, os.WNOHANG | WAIT_ALL)
                    except ChildProcessError:
                        break
                    if got == 0:
                        break
                time.sleep(0.005)
        finally:
            os._exit(0)
    os.close(w)
    return pid, r


def read_held(pipe, count, bound):
    """The workers the tracer says it holds, once it holds `count` of them
    (or `bound` seconds passed)."""
    import select
    text = b""
    end = time.time() + bound
    while len(text.split()) < count and time.time() < end:
        ready, _, _ = select.select([pipe], [], [], max(0.0, end - time.time()))
        if ready:
            chunk = os.read(pipe, 4096)
            if not chunk:
                break
            text += chunk
    return [int(p) for p in text.split()]


def row_ptrace():
    """Every worker, new ones too, held in a trace stop for 25 s, and a
    Kekule benzyl request whose right grade is 1: 200 with grade 1 or 503,
    never the unaromatized grade, answered within 31 s; with a tracer that
    collects exits, then with one that never waits."""
    for collect in (True, False):
        kind = "a tracer collecting exits" if collect else "a tracer that never waits"
        service = Service()
        try:
            tracer, pipe = start_tracer(service, 25, collect)
            held = read_held(pipe, BASE, 10)
            status, grade, answer, took = service.post(
                body(benzyl_substitution(False), benzyl_substitution(True), "ptrace"), timeout=60)
            cls = re.search(r"Application error (\w+)", answer)
            ok = ((status == 200 and grade == "1") or status == 503) and took <= 31
            record("ptrace", ok, "%d workers held by %s: %s grade %s %s in %.2f s"
                   % (len(held), kind, status, grade, cls.group(1) if cls else "", took))
            os.waitpid(tracer, 0)
            os.close(pipe)
            text = service.text()
            record("ptrace", "unaromatized" not in text,
                   "console: %d 'held by a tracer', %d 'unaromatized', %d 'deadline'"
                   % (text.count("held by a tracer"), text.count("unaromatized"),
                      text.count("deadline")))
            control("ptrace", service)
        finally:
            service.stop()


def cpu_seconds(pid):
    """The processor time, user and system, of the process itself."""
    with open("/proc/%d/stat" % pid) as f:
        rest = f.read().rsplit(")", 1)[1].split()
    return (int(rest[11]) + int(rest[12])) / os.sysconf("SC_CLK_TCK")


SIGSEGV_BIT = 1 << (signal.SIGSEGV - 1)


def catches_sigsegv(pid):
    """None when the process is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16) & SIGSEGV_BIT != 0
    except OSError:
        return None
    return None


def is_worker_process(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return b"--indigo-worker" in f.read()
    except OSError:
        return False


def row_starting_fault():
    """The idle workers SIGKILLed once, then for 20 s SIGSEGV sent with kill()
    to every worker whose fault handlers are not in place yet (SigCgt lacks
    SIGSEGV), beside 4 clients posting the Kekule benzyl request whose right
    grade is 1: no answer 200 with another grade (a 503 is fine), and every
    such worker lost as a failed start, never as the library's crash."""
    import threading
    service = Service()
    try:
        request = body(benzyl_substitution(False), benzyl_substitution(True), "starting-fault")
        stop = time.time() + 20
        counts = {"right": 0, "wrong": 0, "503": 0, "other": 0, "sent": 0}
        first_wrong = []
        lock = threading.Lock()

        def client():
            for _ in range(100000):
                if time.time() >= stop:
                    return
                status, grade, answer, _ = service.post(request, timeout=60)
                with lock:
                    if status == 200 and grade == "1":
                        counts["right"] += 1
                    elif status == 200:
                        counts["wrong"] += 1
                        first_wrong.append(grade)
                    elif status == 503:
                        counts["503"] += 1
                    else:
                        counts["other"] += 1

        def signaller():
            for pid in service.workers():
                os.kill(pid, signal.SIGKILL)
            hit = set()
            while time.time() < stop:
                for pid in service.own_children():
                    if pid in hit or not is_worker_process(pid):
                        continue
                    if catches_sigsegv(pid) is False:
                        try:
                            os.kill(pid, signal.SIGSEGV)
                            hit.add(pid)
                        except OSError:
                            pass
                time.sleep(0.001)
            counts["sent"] = len(hit)

        threads = [threading.Thread(target=client) for _ in range(4)]
        threads.append(threading.Thread(target=signaller))
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        text = service.text()
        before_ready = len(re.findall(r"ended by signal 11 before it was ready", text))
        sent_lines = text.count("sent by another process")
        library = text.count("one at a time") + text.count("tried again alone") + \
            text.count("unaromatized")
        record("starting-fault", counts["wrong"] == 0 and counts["sent"] > 0 and library == 0 and
               before_ready > 0 and counts["other"] == 0,
               "SIGSEGV to %d starting workers for 20 s beside 4 clients: %d right 200, "
               "%d wrong 200 %s, %d 503, %d other; console: %d 'ended by signal 11 before it "
               "was ready', %d 'sent by another process', %d of the library's failure"
               % (counts["sent"], counts["right"], counts["wrong"], first_wrong[:3],
                  counts["503"], counts["other"], before_ready, sent_lines, library))
        control("starting-fault", service)
    finally:
        service.stop()


def start_plain_tracer(pids):
    """A process that traces `pids` (PTRACE_SEIZE alone: they run on) and
    never waits for anything. Returns its pid and how many it traces."""
    import ctypes
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(r)
            libc = ctypes.CDLL(None, use_errno=True)
            libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
            libc.ptrace.restype = ctypes.c_long
            held = sum(1 for p in pids if libc.ptrace(PTRACE_SEIZE, p, None, None) == 0)
            os.write(w, b"%d\n" % held)
            while True:
                signal.pause()
        finally:
            os._exit(0)
    os.close(w)
    held = int(os.read(r, 64).split()[0])
    os.close(r)
    return pid, held


def row_traced_kill():
    """The idle workers traced by a tracer that never waits, then SIGKILLed:
    their ends show to the tracer only. The next request is graded right and
    the service spends under 1 s of processor time from the kill until 3 s
    after that answer; once the tracer ends, no zombie is left."""
    service = Service()
    try:
        traced = service.workers()
        tracer, held = start_plain_tracer(traced)
        before = cpu_seconds(service.pid)
        for pid in traced:
            os.kill(pid, signal.SIGKILL)
        status, grade, _, took = service.post(
            body(benzyl_substitution(False), benzyl_substitution(True), "traced-kill"))
        start = time.time()
        whole = None
        while whole is None and time.time() - start < 10:
            live = service.workers()
            if len(live) == BASE and not set(live) & set(traced):
                whole = time.time() - start
            time.sleep(0.01)
        time.sleep(3)
        spent = cpu_seconds(service.pid) - before
        zombies = len(service.zombies())
        record("traced-kill", status == 200 and grade == "1" and spent < 1.0 and held == len(traced),
               "%d of %d idle workers traced, then SIGKILLed: next request %s grade %s in %.2f s; "
               "pool whole again %s; %d zombies the tracer holds; service %.2f s of processor time"
               % (held, len(traced), status, grade, took,
                  "after %.2f s" % whole if whole is not None else "NOT", zombies, spent))
        os.kill(tracer, signal.SIGKILL)
        os.waitpid(tracer, 0)
        text = service.text()
        record("traced-kill", "unaromatized" not in text,
               "console: %d 'ended under a tracer while idle', %d 'unaromatized'"
               % (text.count("ended under a tracer while idle"), text.count("unaromatized")))
        control("traced-kill", service)
    finally:
        service.stop()


ROWS = {"sent-fault": row_sent_fault, "out-of-memory": row_out_of_memory,
        "descriptors": row_descriptors, "file-size": row_file_size,
        "no-thread": row_no_thread, "idle-kill": row_idle_kill, "ptrace": row_ptrace,
        "starting-fault": row_starting_fault, "traced-kill": row_traced_kill}


def main():
    global BINARY
    args = sys.argv[1:]
    if args and os.path.exists(args[0]):
        BINARY = os.path.abspath(args.pop(0))
    for name in args or list(ROWS):
        ROWS[name]()
    print("%d of %d checks passed" % (sum(RESULTS), len(RESULTS)))
    return 0 if all(RESULTS) else 1


if __name__ == "__main__":
    sys.exit(main())
