"""The launcher as a player meets it, measured from outside: its own X server (Xvfb), the
bundled operator page served on 127.0.0.1 with a script that reports the page's load and
the update's completion to the server, the resource host of bench.py.

- window visible: from starting the process to the X server's MapNotify of the
  background window (a client of the X server's own, listening on the root window);
- page loaded: from starting the process to the page's report of its load event;
- memory at idle: resident and proportional size (smaps_rollup) of the launcher and
  every process below it (WebKit's helpers), once the update has completed and the
  page has been still for a few seconds;
- CPU during a 2 GiB package install: CPU time of the launcher's UI thread (progress
  messages, page calls), of the whole launcher process (with the update worker) and of
  WebKit's helpers, per second of install (from the page's load to its report of
  completion)."""

import http.server
import os
import shutil
import socket
import statistics
import struct
import subprocess
import threading
import time
import urllib.parse

TICK = os.sysconf("SC_CLK_TCK")
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
WAIT = 120  # seconds: the longest any step may take

# Loaded after the operator page's own script: reports the page's load and the first
# completion call of the launcher, and nothing else.
REPORT_SCRIPT = b"""(function () {
  var run = new URLSearchParams(location.search).get('run') || '';
  function report(ev) {
    try { fetch('/report?ev=' + ev + '&run=' + run, {cache: 'no-store'}); } catch (e) {}
  }
  window.addEventListener('load', function () { report('loaded'); });
  var complete = window.DownloadComplete, told = false;
  window.DownloadComplete = function () {
    if (!told) { told = true; report('complete'); }
    if (complete) return complete.apply(this, arguments);
  };
})();
"""

CONFIG = """Version=1.0.0.19
APPID=100
ServerListPage=%(page)s
ResourceHost=%(host)s
VersionFileName=version.txt
Path=tovr
WebRect=40, 70, 880, 500
WithCloseOffset=0, -40
CloseRect=852, 8, 20, 20
MinimizeRect=824, 8, 20, 20
ShowClose=true
ShowMinimize=true
"""


class XWatch:
    """A minimal X11 client: selects SubstructureNotify on the root window and stamps
    every window's MapNotify with the time it arrived, with the window's size as the
    server last announced it."""

    def __init__(self, display):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect("/tmp/.X11-unix/X%d" % display)
        self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self._read(8)
        if head[0] != 1:
            raise RuntimeError("the X server refused the connection")
        extra = self._read(struct.unpack("<H", head[6:8])[0] * 4)
        vendor_len, = struct.unpack("<H", extra[16:18])
        formats = extra[21]
        at = 32 + (vendor_len + 3) // 4 * 4 + 8 * formats
        self.root, = struct.unpack("<I", extra[at:at + 4])
        self.sizes = {}
        self.maps = []  # (time, window, width, height)
        self.lock = threading.Lock()
        # ChangeWindowAttributes(root, event-mask = SubstructureNotify), then a round
        # trip (GetInputFocus) so that the selection is in force before anything starts.
        self.sock.sendall(struct.pack("<BxHIII", 2, 4, self.root, 0x800, 1 << 19))
        self.sock.sendall(struct.pack("<BxH", 43, 1))
        while True:
            packet = self._read(32)
            if packet[0] == 1:
                break
            self._event(packet)
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def _event(self, packet):
        now = time.perf_counter()
        code = packet[0] & 0x7F
        if code == 16:  # CreateNotify
            window, = struct.unpack("<I", packet[8:12])
            self.sizes[window] = struct.unpack("<HH", packet[16:20])
        elif code == 22:  # ConfigureNotify
            window, = struct.unpack("<I", packet[8:12])
            self.sizes[window] = struct.unpack("<HH", packet[20:24])
        elif code == 19:  # MapNotify
            window, = struct.unpack("<I", packet[8:12])
            width, height = self.sizes.get(window, (0, 0))
            with self.lock:
                self.maps.append((now, window, width, height))

    def _loop(self):
        try:
            while True:
                self._event(self._read(32))
        except (EOFError, OSError):
            pass

    def first_map(self, since, width, height):
        """Time of the first window of that size mapped after since, or None."""
        with self.lock:
            for t, _, w, h in self.maps:
                if t >= since and (w, h) == (width, height):
                    return t
        return None

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


class Xvfb:
    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = int(number)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class PageServer(http.server.ThreadingHTTPServer):
    """The bundled operator page plus the report script; keeps the time of each report
    as it arrives: (event, run) -> perf_counter."""
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, site):
        self.site = site
        self.reports = {}
        self.cond = threading.Condition()
        super().__init__(("127.0.0.1", 0), PageHandler)

    def handle_error(self, request, client_address):
        pass  # a launcher that ends mid-answer is expected

    def url(self):
        return "http://127.0.0.1:%d/" % self.server_address[1]

    def wait(self, event, run, timeout=WAIT):
        deadline = time.monotonic() + timeout
        with self.cond:
            while (event, run) not in self.reports:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("the page did not report %s (run %s)" % (event, run))
                self.cond.wait(min(left, 0.5))
            return self.reports[(event, run)]


class PageHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        now = time.perf_counter()
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/report":
            query = urllib.parse.parse_qs(url.query)
            key = (query.get("ev", [""])[0], query.get("run", [""])[0])
            with self.server.cond:
                self.server.reports.setdefault(key, now)
                self.server.cond.notify_all()
            self.send(b"", "text/plain")
            return
        if url.path == "/report.js":
            self.send(REPORT_SCRIPT, "text/javascript")
            return
        kinds = {".html": "text/html; charset=utf-8", ".css": "text/css",
                 ".js": "text/javascript"}
        name = os.path.basename(url.path) or "index.html"
        path = os.path.join(self.server.site, name)
        ext = os.path.splitext(name)[1]
        if ext not in kinds or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            body = f.read()
        if name == "index.html":
            body = body.replace(b"</head>", b'<script src="report.js"></script>\n</head>', 1)
        self.send(body, kinds[ext])


def descendants(pid):
    """pid and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def memory_kib(pids):
    """Summed Rss, Pss and Anonymous (KiB) of the processes, with each one's name. Pss
    shares the pages of libraries among every process on the machine that maps them, so
    it falls while other programs using WebKit run; Anonymous is the processes' own."""
    rss = pss = anon = 0
    names = []
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line and
                              not line.startswith("0"))
            with open("/proc/%d/comm" % pid) as f:
                names.append(f.read().strip())
        except OSError:
            continue
        rss += int(fields["Rss"].split()[0])
        pss += int(fields["Pss"].split()[0])
        anon += int(fields["Anonymous"].split()[0])
    return rss, pss, anon, names


def own_pss_mib(pids):
    """Proportional size (MiB) of the processes counted among themselves only: each
    resident page divided by the number of these processes that map it, so it does not
    fall while other programs on the machine map the same libraries. Needs the pages'
    frame numbers from /proc/PID/pagemap (root); None without them."""
    frames = []
    for pid in pids:
        found = set()
        try:
            areas, area = [], None
            with open("/proc/%d/smaps" % pid) as f:
                for line in f:
                    head = line.split(" ", 1)[0]
                    if "-" in head and not head.endswith(":"):
                        start, end = head.split("-")
                        area = (int(start, 16), int(end, 16))
                    elif line.startswith("Rss:") and int(line.split()[1]) > 0:
                        areas.append(area)
            with open("/proc/%d/pagemap" % pid, "rb") as f:
                for start, end in areas:
                    f.seek(start // PAGE_SIZE * 8)
                    data = f.read((end - start) // PAGE_SIZE * 8)
                    for i, (entry,) in enumerate(struct.iter_unpack("<Q", data)):
                        if entry >> 63:
                            frame = entry & ((1 << 55) - 1)
                            if not frame:
                                return None  # frame numbers hidden (not root)
                            found.add(frame)
        except OSError:
            continue
        frames.append(found)
    counts = {}
    for found in frames:
        for frame in found:
            counts[frame] = counts.get(frame, 0) + 1
    pages = sum(1.0 / counts[frame] for found in frames for frame in found)
    return pages * PAGE_SIZE / (1 << 20)


def cpu_by_process(pids):
    """CPU time (s) each process has used so far, by name: the launcher first."""
    used = []
    for pid in pids:
        try:
            with open("/proc/%d/comm" % pid) as f:
                name = f.read().strip()
        except OSError:
            continue
        used.append((name, cpu_seconds("/proc/%d/stat" % pid)))
    return used


def cpu_seconds(stat_path):
    try:
        with open(stat_path) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / TICK


class LauncherCase:
    def __init__(self, bench, launcher, bg, site_dir):
        self.bench = bench
        self.launcher = launcher
        self.bg = bg
        self.site_dir = site_dir
        self.work = os.path.join(bench.work, "launcher")
        os.makedirs(self.work, exist_ok=True)
        self.home = os.path.join(self.work, "home")  # kept across runs: a player's own
        os.makedirs(self.home, exist_ok=True)
        self.name = "varnoq-bench-%d" % os.getpid()

    def sandbox(self, root, host, run):
        program_dir = os.path.join(root, "bin")
        os.makedirs(program_dir, exist_ok=True)
        for sub in ("tmp", "registry", "d"):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        shutil.copy2(self.launcher, os.path.join(program_dir, self.name))
        shutil.copy2(self.bg, os.path.join(program_dir, "bg.png"))
        with open(os.path.join(program_dir, "config_plok.ini"), "w") as f:
            f.write(CONFIG % {"page": self.page.url() + "index.html?run=%s" % run,
                              "host": host})
        env = dict(os.environ,
                   DISPLAY=":%d" % self.xvfb.display,
                   GDK_BACKEND="x11",
                   NO_AT_BRIDGE="1",
                   HOME=self.home,
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   TMP=os.path.join(root, "tmp"),
                   VARNOQ_DRIVES="D=%s/d:fixed:100G" % root,
                   VARNOQ_REGISTRY=os.path.join(root, "registry"),
                   VARNOQ_MESSAGEBOX="ok")
        env.pop("WAYLAND_DISPLAY", None)
        return os.path.join(program_dir, self.name), env

    def start(self, program, env):
        start = time.perf_counter()
        proc = subprocess.Popen([program, "ID=1,Key=bench,PID=1,"], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        return start, proc

    @staticmethod
    def stop(proc):
        try:
            os.killpg(proc.pid, 9)
        except OSError:
            pass
        proc.wait()

    def bg_size(self):
        with open(self.bg, "rb") as f:
            head = f.read(24)
        return struct.unpack(">II", head[16:24])

    def startup_run(self, run, pristine, host, settle):
        root = os.path.join(self.work, "run-%s" % run)
        shutil.rmtree(root, ignore_errors=True)
        shutil.copytree(pristine, root, symlinks=True)
        program, env = self.sandbox(root, host, run)
        start, proc = self.start(program, env)
        try:
            loaded = self.page.wait("loaded", run) - start
            cpu = cpu_by_process(descendants(proc.pid))
            self.page.wait("complete", run)
            width, height = self.bg_size()
            deadline = time.monotonic() + WAIT
            while (mapped := self.watch.first_map(start, width, height)) is None:
                if time.monotonic() > deadline or proc.poll() is not None:
                    raise RuntimeError("the background window was never mapped")
                time.sleep(0.05)
            time.sleep(settle)
            pids = descendants(proc.pid)
            rss, pss, anon, names = memory_kib(pids)
            own = own_pss_mib(pids)
        finally:
            self.stop(proc)
        shutil.rmtree(root, ignore_errors=True)
        return mapped - start, loaded, rss, pss, names, anon, cpu, own

    def install_run(self, run, host):
        root = os.path.join(self.work, "install-%s" % run)
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        program, env = self.sandbox(root, host, run)
        start, proc = self.start(program, env)
        try:
            loaded = self.page.wait("loaded", run)
            pids = descendants(proc.pid)
            ui0 = cpu_seconds("/proc/%d/task/%d/stat" % (proc.pid, proc.pid))
            all0 = cpu_seconds("/proc/%d/stat" % proc.pid)
            helpers0 = {p: cpu_seconds("/proc/%d/stat" % p) for p in pids if p != proc.pid}
            complete = self.page.wait("complete", run, timeout=600)
            ui1 = cpu_seconds("/proc/%d/task/%d/stat" % (proc.pid, proc.pid))
            all1 = cpu_seconds("/proc/%d/stat" % proc.pid)
            helpers = sum(cpu_seconds("/proc/%d/stat" % p) - helpers0.get(p, 0.0)
                          for p in descendants(proc.pid) if p != proc.pid)
            time.sleep(5)
            after = memory_kib([proc.pid])
        finally:
            self.stop(proc)
        shutil.rmtree(root, ignore_errors=True)
        span = complete - loaded
        return span, (ui1 - ui0) / span, (all1 - all0) / span, helpers / span, after

    def run(self, small_host, pristine, big_host, reps):
        self.xvfb = Xvfb()
        self.page = PageServer(self.site_dir)
        threading.Thread(target=self.page.serve_forever, daemon=True).start()
        results = {}
        try:
            self.watch = XWatch(self.xvfb.display)
            # One start not counted: the first after boot reads the libraries from disk.
            self.startup_run("warm", pristine, small_host, 0)
            runs = []
            for i in range(reps):
                runs.append(self.startup_run(str(i + 1), pristine, small_host, settle=5))
                visible, loaded, rss, pss, names, anon, cpu, own = runs[-1]
                self.bench.log("  start %d: window visible %.3f s, page loaded %.3f s (CPU "
                               "until then %s), idle %.0f MiB resident, %.0f MiB proportional, "
                               "%.0f MiB anonymous, %s MiB proportional among its own "
                               "processes (%s); load %.2f" %
                               (i + 1, visible, loaded,
                                ", ".join("%s %.2f s" % x for x in cpu), rss / 1024,
                                pss / 1024, anon / 1024,
                                "-" if own is None else "%.0f" % own, " ".join(names),
                                os.getloadavg()[0]))
            results["visible"] = [r[0] for r in runs]
            results["loaded"] = [r[1] for r in runs]
            results["load_cpu"] = [sum(c for _, c in r[6]) for r in runs]
            results["rss"] = [r[2] / 1024 for r in runs]
            results["pss"] = [r[3] / 1024 for r in runs]
            results["anon"] = [r[5] / 1024 for r in runs]
            results["own_pss"] = [r[7] for r in runs if r[7] is not None]
            if big_host:
                installs = []
                for i in range(max(1, reps // 3)):
                    installs.append(self.install_run("big-%d" % (i + 1), big_host))
                    span, ui, whole, helpers, after = installs[-1]
                    self.bench.log("  install %d: %.1f s from page load to completion; CPU "
                                   "per second: UI thread %.4f s, whole process %.3f s, "
                                   "WebKit's helpers %.4f s; the launcher process 5 s later "
                                   "%.0f MiB resident, %.0f MiB anonymous; load %.2f" %
                                   (i + 1, span, ui, whole, helpers, after[0] / 1024,
                                    after[2] / 1024, os.getloadavg()[0]))
                results["ui_cpu"] = [r[1] for r in installs]
                results["process_cpu"] = [r[2] for r in installs]
                results["helper_cpu"] = [r[3] for r in installs]
        finally:
            if getattr(self, "watch", None):
                self.watch.close()
            self.page.shutdown()
            self.page.server_close()
            self.xvfb.stop()
        return results


# (key, what, unit, target, format) of each row, in order; a target of None is shown
# for comparison only.
ROWS = (
    ("visible", "launcher start: background window visible", "s", 0.4, "%.2f"),
    ("loaded", "launcher start: operator page loaded", "s", 0.7, "%.2f"),
    ("load_cpu", "launcher start: CPU of all its processes until the page loaded", "s", None,
     "%.2f"),
    ("pss", "launcher at idle: proportional memory, all processes", "MiB", 200, "%.0f"),
    ("own_pss", "launcher at idle: proportional memory among its own processes (root)",
     "MiB", None, "%.0f"),
    ("rss", "launcher at idle: resident memory, all processes", "MiB", None, "%.0f"),
    ("anon", "launcher at idle: anonymous memory, all processes", "MiB", None, "%.0f"),
    ("ui_cpu", "2 GiB install: launcher UI thread CPU per second", "s/s", 0.02, "%.4f"),
    ("helper_cpu", "2 GiB install: WebKit helpers' CPU per second", "s/s", 0.02, "%.4f"),
    ("process_cpu", "2 GiB install: launcher process CPU per second (with the worker)", "s/s",
     None, "%.3f"),
)


def table(results):
    head = ("launcher", "median", "min-max", "runs", "target", "result")
    lines = []
    for key, what, unit, target, fmt in ROWS:
        values = results.get(key)
        if not values:
            continue
        median = statistics.median(values)
        spread = (fmt % min(values)) + "-" + (fmt % max(values))
        verdict = "-" if target is None else ("pass" if median <= target else "MISS")
        lines.append((what, (fmt % median) + " " + unit, spread, str(len(values)),
                      "-" if target is None else "<= %g %s" % (target, unit), verdict))
    widths = [max(len(str(x[i])) for x in [head] + lines) for i in range(len(head))]
    fmt = lambda row: "| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |"
    out = [fmt(head), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    out += [fmt(x) for x in lines]
    return "\n".join(out)
