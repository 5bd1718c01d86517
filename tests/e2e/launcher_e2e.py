#!/usr/bin/env python3
"""End-to-end cases of the real launcher under an X server (run inside xvfb-run).

Each case builds a sandbox (program folder with the launcher, config_plok.ini and
bg.png; home, temporary folder, registry and a drive D), serves the operator page and
the resource host from one HTTP server on the operator's web origin, runs the launcher
and checks what the page, the server, the game and the desktop saw. Every wait has a
deadline; nothing is measured against the clock.

usage: launcher_e2e.py --bin LAUNCHER --bg BG_PNG [--origin ORIGIN] CASE

E2E_TRACE=1 prints every request the server receives; E2E_SHOT=FILE saves a screenshot
in the cases that click on the launcher.
"""

import argparse
import hashlib
import http.server
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zipfile

# The operator's web origin the launcher was built with (--origin).
ORIGIN_HOST = "127.0.0.1"
ORIGIN_PORT = 8470
ORIGIN = "http://%s:%d" % (ORIGIN_HOST, ORIGIN_PORT)
SKIP = 77
PROGRAM_NAME = "varnoq-downloader-e2e"
WAIT = 40  # seconds: the longest any single step may take

GAME_SCRIPT = b"""#!/bin/sh
{ echo "argc=$#"; for a in "$@"; do echo "arg=$a"; done; echo "cwd=$(pwd)"; } > game-run.txt
"""

BROWSER_SCRIPT = """#!/bin/sh
echo "$@" >> '%s'
"""

# The operator page. The case is in its address; it reports every call of the
# launcher and its own steps to /log.
PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>operator page</title>
<style>body{margin:0;background:#16324f;color:#fff;font:16px sans-serif}
a{color:#9cf;display:block;padding:20px}</style>
<script>
var CASE = new URLSearchParams(location.search).get('case') || %(case)s;
var completes = 0;
var seq = 0;
function log(ev, v) {
  // Numbered: the reports travel in parallel and may arrive out of order.
  try { fetch('/log?ev=' + encodeURIComponent(ev) + '&v=' + encodeURIComponent(v || '') +
              '&s=' + (++seq) + '&r=' + Math.random(), {cache: 'no-store'}); } catch (e) {}
}
function progress(p) { log('progress', p); }
function SetFileName(p) { log('filename', p); }
function LoginOK() { log('loginok'); }
function DownloadComplete() {
  completes++;
  log('complete', String(completes));
  if (CASE === 'game' && completes === 2)
    location.href = '/zudar.php?user=alice&gamedata=TOKEN-42&server=7';
}
window.addEventListener('load', function () {
  log('loaded', location.pathname + location.search);
  var first = location.pathname === '/page.html';
  if (CASE === 'game' && first)
    location.href = '/zudar.php?early=1&gamedata=too-soon';
  if (CASE === 'exit')
    location.href = '/exit';
  if (CASE === 'minimize' && first)
    location.href = '/small';
  if (CASE === 'newwindow') {
    document.getElementById('ext').click();
    window.open('%(origin)s/external?from=open');
    window.open("javascript:'left to the control'");
    setTimeout(function () { location.href = '/exit'; }, 1500);
  }
  if (CASE === 'windowloop') {
    for (var i = 0; i < 300; i++) window.open('%(origin)s/external?loop=' + i);
    setTimeout(function () { location.href = '/exit'; }, 1000);
  }
  if (CASE === 'navloop') {
    var n = Number(new URLSearchParams(location.search).get('n') || '0');
    location.replace(n < 40 ? '/page.html?case=navloop&n=' + (n + 1) : '/exit');
  }
});
</script></head>
<body><a id="ext" target="_blank" href="%(origin)s/external?from=link">operator news</a>
</body></html>
"""

PLAIN_PAGE = b"<!DOCTYPE html><html><body style='background:#234'>no script here</body></html>"


class Server(http.server.ThreadingHTTPServer):
    allow_reuse_address = True
    daemon_threads = True

    def __init__(self, tree, case):
        self.tree = tree  # path below /res/ -> bytes
        self.case = case
        self.events = []
        self.requests = []
        self.lock = threading.Condition()
        self.package_gate = threading.Event()
        super().__init__((ORIGIN_HOST, ORIGIN_PORT), Handler)

    def handle_error(self, request, client_address):
        pass  # a launcher that quits mid-answer is expected

    def record(self, kind, value, seq):
        with self.lock:
            self.events.append((kind, value, seq))
            self.lock.notify_all()

    def wait_for(self, predicate, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        with self.lock:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("timed out waiting for " + what +
                                         "; events: %r" % self.events[-30:])
                self.lock.wait(min(left, 0.5))

    def values(self, kind):
        """What the page reported of one kind, in the order the page reported it (per
        loaded page; a new page starts its numbers again)."""
        with self.lock:
            return [v for k, v, _ in sorted(self.events, key=lambda e: e[2]) if k == kind]

    def paths(self):
        with self.lock:
            return list(self.requests)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, body, content_type="text/html; charset=utf-8", status=200):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def page(self):
        if self.server.case == "plain":
            return PLAIN_PAGE
        return (PAGE % {"case": '"%s"' % self.server.case, "origin": ORIGIN}).encode()

    def do_GET(self):
        server = self.server
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        with server.lock:
            server.requests.append(self.path)
            if os.environ.get("E2E_TRACE"):
                print("%.2f %s" % (time.monotonic(), self.path), flush=True)
            server.lock.notify_all()
        if url.path == "/log":
            server.record(query.get("ev", [""])[0], query.get("v", [""])[0],
                          int(query.get("s", ["0"])[0] or 0))
            self.send(b"", "text/plain")
        elif url.path in ("/page.html", "/zudar.php", "/small"):
            self.send(self.page())
        elif url.path == "/exit":
            self.send(b"<html><body>bye</body></html>")
        elif url.path.startswith("/res/"):
            self.resource(url.path[len("/res/"):])
        elif url.path == "/favicon.ico":
            self.send(b"", "image/x-icon", 404)
        else:
            self.send(b"not here", "text/plain", 404)

    def resource(self, name):
        body = self.server.tree.get(name)
        if body is None:
            self.send(b"missing", "text/plain", 404)
            return
        if not name.endswith(".zip"):
            self.send(body, "application/octet-stream")
            return
        # The package waits until the page is there to hear of it, then comes in
        # slices so that its progress is reported in steps.
        self.server.package_gate.wait(WAIT)
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        step = 16 * 1024
        for at in range(0, len(body), step):
            self.wfile.write(body[at:at + step])
            self.wfile.flush()
            time.sleep(0.02)


def make_tree():
    game = GAME_SCRIPT
    blob = os.urandom(700 * 1024)  # incompressible: the download takes many slices
    package = io.BytesIO()
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("stepora.exe", game)
        archive.writestr("stepora_Data/StreamingAssets/blob.bin", blob)
    package = package.getvalue()
    launch_list = "stepora.exe:%s\n" % hashlib.md5(game).hexdigest()
    manifest = ("mainmini:1\nmainclient:1\nlaunchmd5:1\nfilesize:%d\ncdn:%s/res/\n"
                % (len(package) // 1024, ORIGIN))
    return {
        "version.txt": manifest.encode(),
        "launchmd5.txt": launch_list.encode(),
        "vornet_1.zip": package,
    }


CONFIG = """Version=1.0.0.19
APPID=100
ServerListPage=%(origin)s/page.html?case=%(case)s
%(resource_line)s
VersionFileName=version.txt
Path=tovr
WebRect=40, 70, 880, 500
WithCloseOffset=0, -40
CloseRect=852, 8, 20, 20
MinimizeRect=824, 8, 20, 20
ShowClose=true
ShowMinimize=true
"""


# Window numbers no screen can hold, and sums that overflow.
ABSURD_LAYOUT = """WebRect=2147483647, -2147483648, 2147483647, -5
WithCloseOffset=-2147483648, 2147483647
CloseRect=-40000, 99999, 0, -1
MinimizeRect=2147483647, 2147483647, 2147483647, 2147483647
"""


class Sandbox:
    def __init__(self, args, case, bg="normal", resource_host=True, name="bin",
                 layout=None):
        self.layout = layout
        self.root = tempfile.mkdtemp(prefix="varnoq-e2e-")
        self.args = args
        for sub in ("home", "tmp", "registry", "d", "cache"):
            os.makedirs(os.path.join(self.root, sub))
        self.browser_log = os.path.join(self.root, "browser.txt")
        self.browser = os.path.join(self.root, "browser.sh")
        with open(self.browser, "w") as f:
            f.write(BROWSER_SCRIPT % self.browser_log)
        os.chmod(self.browser, 0o755)
        self.program = self.add_program(name, case, bg, resource_host)
        self.extra_env = {}
        self.interactive = False

    def add_program(self, name, case, bg="normal", resource_host=True):
        folder = os.path.join(self.root, name)
        os.makedirs(folder)
        # Its own name: a launcher ends every other running copy of its name, and
        # launchers outside the test are none of the test's business.
        program = os.path.join(folder, PROGRAM_NAME)
        shutil.copy2(self.args.bin, program)
        if bg == "normal":
            shutil.copy2(self.args.bg, os.path.join(folder, "bg.png"))
        elif bg == "broken":
            with open(os.path.join(folder, "bg.png"), "wb") as f:
                f.write(b"\x89PNG\r\n\x1a\n" + os.urandom(4096))
        line = "ResourceHost=%s/res/" % ORIGIN if resource_host else "ResourceHostX=none"
        config = CONFIG % {"origin": ORIGIN, "case": case, "resource_line": line}
        if self.layout:
            config += self.layout  # later lines win
        with open(os.path.join(folder, "config_plok.ini"), "w") as f:
            f.write(config)
        return program

    def env(self):
        env = dict(os.environ)
        env.update({
            "HOME": os.path.join(self.root, "home"),
            "TMP": os.path.join(self.root, "tmp"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_DATA_HOME": os.path.join(self.root, "cache"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "cache"),
            "VARNOQ_DRIVES": "D=%s:fixed:100G" % os.path.join(self.root, "d"),
            "VARNOQ_REGISTRY": os.path.join(self.root, "registry"),
            "NO_AT_BRIDGE": "1",  # no accessibility bus to wait for
            "GDK_BACKEND": "x11",
            "VARNOQ_MESSAGEBOX": "ok",
            "VARNOQ_BROWSER": self.browser,
        })
        env.update(self.extra_env)
        if self.interactive:
            del env["VARNOQ_MESSAGEBOX"]
        return env

    def install_dir(self):
        return os.path.join(self.root, "d", "tovr")

    def start(self, program=None):
        if os.environ.get("E2E_TRACE"):
            print("%.2f launcher start" % time.monotonic(), flush=True)
        return subprocess.Popen([program or self.program, "ID=7,Key=abc,PID=99,"],
                                env=self.env(), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def finish(process, timeout=WAIT):
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        kill(process)
        out, err = process.communicate()
        raise AssertionError("launcher did not end; stderr:\n" + err.decode(errors="replace"))
    if os.environ.get("E2E_TRACE"):
        print("%.2f launcher ended" % time.monotonic(), flush=True)
    return process.returncode, err.decode(errors="replace")


def kill(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except OSError:
        pass


def wait_until(predicate, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True,
                          text=True, timeout=WAIT).stdout


def windows_of(pid):
    """The launcher's windows by size: {'background': id, 'launcher': id}."""
    found = {}
    for wid in xdotool("search", "--pid", pid).split():
        geometry = window_geometry(wid)
        if geometry is None:
            continue
        x, y, w, h = geometry
        if (w, h) == (960, 600):
            found["background"] = wid
        elif (w, h) == (880, 540):
            found["launcher"] = wid
    return found


def window_geometry(wid):
    out = subprocess.run(["xwininfo", "-id", str(wid)], capture_output=True, text=True,
                         timeout=WAIT).stdout
    values = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                values[key] = int(line.split(":")[1])
    if len(values) < 4:
        return None
    return (values["Absolute upper-left X"], values["Absolute upper-left Y"],
            values["Width"], values["Height"])


def wm_state(wid):
    out = subprocess.run(["xprop", "-id", str(wid), "WM_STATE"], capture_output=True,
                         text=True, timeout=WAIT).stdout
    for line in out.splitlines():
        if "window state:" in line:
            return line.split(":", 1)[1].strip()
    return ""


# ---- cases -------------------------------------------------------------------------


def case_game(args, server, box):
    """Progress rises, completion repeats, an early game start waits, a later one starts
    the game with the login data and ends the launcher."""
    launcher = box.start()
    try:
        server.wait_for(lambda: any(p.startswith("/zudar.php?early=1") for p in server.requests),
                        "the early game-start address to load")
        server.wait_for(lambda: any(v.startswith("/zudar.php") for v in server.values("loaded")),
                        "the page at the early address")
        server.package_gate.set()
        code, err = finish(launcher)
    finally:
        kill(launcher)
    check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
    check("messagebox: 请等待下载完成!" in err, "no waiting message; stderr:\n" + err)
    progress = [int(v) for v in server.values("progress")]
    rising = [p for p in progress if p != 100]
    check(len(rising) >= 2, "progress reported in too few steps: %r" % progress)
    check(all(p >= 2 for p in progress), "progress below 2: %r" % progress)
    check(rising == sorted(set(rising)), "progress not rising: %r" % progress)
    check(progress.count(100) >= 2, "100 not repeated: %r" % progress)
    check(len(server.values("complete")) >= 2, "DownloadComplete not repeated")
    game_log = os.path.join(box.install_dir(), "game-run.txt")
    wait_until(lambda: os.path.exists(game_log), "the game to run")
    wait_until(lambda: "cwd=" in open(game_log).read(), "the game's record")
    record = open(game_log).read().splitlines()
    check(record[0] == "argc=1", "game arguments: %r" % record)
    check(record[1] == "arg=TOKEN-42&server=7", "game command line: %r" % record)
    check(os.path.realpath(record[2][4:]) == os.path.realpath(box.install_dir()),
          "game folder: %r" % record)
    check(not any("TOKEN-42" in p for p in server.paths()),
          "the game-start address was loaded by the page")
    check(not os.path.exists(os.path.join(box.install_dir(), "vornet_1.zip")),
          "package left behind")


def case_exit(args, server, box):
    """The exit address ends the launcher (also without a usable bg.png)."""
    server.package_gate.set()
    launcher = box.start()
    try:
        code, err = finish(launcher)
    finally:
        kill(launcher)
    check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
    check("/exit" in server.paths(), "the page did not reach the exit address")


def case_no_resource_host(args, server, box):
    """Without ResourceHost the launcher shows its message and ends with 0."""
    launcher = box.start()
    try:
        code, err = finish(launcher)
    finally:
        kill(launcher)
    check(code == 0, "exit code %r" % code)
    check("messagebox: 亲，这个是Lumivane微端下载工具" in err, "no message; stderr:\n" + err)
    check(not server.paths(), "the launcher went online: %r" % server.paths())


def case_second_copy(args, server, box):
    """A second copy ends the first one and goes on."""
    first = box.start()
    second_program = box.add_program("second", "exit")
    try:
        server.wait_for(lambda: server.values("loaded"), "the first copy's page")
        second = box.start(second_program)
        try:
            code, err = finish(second)
        finally:
            kill(second)
        check(code == 0, "second copy: exit code %r; stderr:\n%s" % (code, err))
        try:
            first.wait(WAIT)
        except subprocess.TimeoutExpired:
            raise AssertionError("the first copy still runs")
        check(first.returncode == -signal.SIGKILL, "first copy ended with %r" % first.returncode)
    finally:
        kill(first)


def case_new_window(args, server, box):
    """Links and scripts that open windows reach the desktop's browser, not the
    launcher; script-made windows with "javascript:" stay with the control."""
    server.package_gate.set()
    launcher = box.start()
    try:
        code, err = finish(launcher)
    finally:
        kill(launcher)
    check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
    wait_until(lambda: os.path.exists(box.browser_log), "the browser hand-off")
    wait_until(lambda: len(open(box.browser_log).read().splitlines()) >= 2, "both hand-offs")
    handed = open(box.browser_log).read().splitlines()
    check("%s/external?from=link" % ORIGIN in handed, "link not handed over: %r" % handed)
    check("%s/external?from=open" % ORIGIN in handed, "window.open not handed: %r" % handed)
    check(not any(p.startswith("/external") for p in server.paths()),
          "a new-window address was loaded by the launcher")


def case_window_loop(args, server, box):
    """A page opening windows in a loop starts a few browsers, and the launcher goes on."""
    server.package_gate.set()
    launcher = box.start()
    try:
        code, err = finish(launcher)
    finally:
        kill(launcher)
    check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
    time.sleep(0.5)  # let the last recorder write
    handed = open(box.browser_log).read().splitlines() if os.path.exists(box.browser_log) else []
    check(1 <= len(handed) <= 4, "browser starts: %d" % len(handed))


def case_nav_loop(args, server, box):
    """A page navigating in a loop does not stop the launcher from answering."""
    server.package_gate.set()
    launcher = box.start()
    try:
        code, err = finish(launcher, timeout=2 * WAIT)
    finally:
        kill(launcher)
    check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
    check(len(server.values("loaded")) >= 40, "loop cut short")


def start_window_manager():
    manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    # openbox announces itself on the root window once it manages the screen.
    wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
        text=True).stdout, "the window manager")
    return manager


def case_minimize(args, server, box):
    """The minimise address minimises the launcher window only; the minimise button
    takes the background window and the launcher down."""
    if not shutil.which("openbox"):
        return SKIP
    manager = start_window_manager()
    server.package_gate.set()
    launcher = box.start()
    try:
        wait_until(lambda: len(windows_of(launcher.pid)) == 2, "the two windows")
        windows = windows_of(launcher.pid)
        server.wait_for(lambda: "/small" in server.paths(), "the minimise address")
        wait_until(lambda: wm_state(windows["launcher"]) == "Iconic", "the launcher minimised")
        check(wm_state(windows["background"]) == "Normal", "background minimised too")
        # Back up, then the button.
        xdotool("windowmap", windows["launcher"])
        wait_until(lambda: wm_state(windows["launcher"]) == "Normal", "the launcher restored")
        x, y, _, _ = window_geometry(windows["background"])
        xdotool("mousemove", x + 40 + 834, y + 30 + 18)
        time.sleep(0.5)
        xdotool("click", 1)
        wait_until(lambda: wm_state(windows["background"]) == "Iconic",
                   "the background minimised")
        wait_until(lambda: wm_state(windows["launcher"]) == "Iconic", "the launcher with it")
        check(launcher.poll() is None, "the launcher ended")
    finally:
        kill(launcher)
        kill(manager)


def case_close_button(args, server, box):
    """A page without any script: the update completes quietly; Escape does nothing;
    the close button then ends the launcher at once."""
    server.package_gate.set()
    launcher = box.start()
    try:
        manifest = os.path.join(box.install_dir(), "version.txt")
        wait_until(lambda: os.path.exists(manifest), "the update to complete")
        wait_until(lambda: len(windows_of(launcher.pid)) == 2, "the two windows")
        windows = windows_of(launcher.pid)
        time.sleep(1.5)  # a few completion ticks into a page that has no functions
        x, y, _, _ = window_geometry(windows["background"])
        xdotool("mousemove", x + 40 + 300, y + 70 + 200)
        xdotool("click", 1)
        xdotool("key", "Escape")
        time.sleep(0.5)
        check(launcher.poll() is None, "Escape ended the launcher")
        xdotool("mousemove", x + 40 + 862, y + 30 + 18)
        time.sleep(0.5)  # the hover focus comes with a 200 ms tick
        if os.environ.get("E2E_SHOT"):
            subprocess.run(["import", "-window", "root", os.environ["E2E_SHOT"]])
        xdotool("click", 1)
        code, err = finish(launcher)
    finally:
        kill(launcher)
    check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
    check("messagebox:" not in err, "a question was asked: " + err)


def case_close_question(args, server, box):
    """Before the download completes the close button asks; Yes quits at once although
    the worker is still in the middle of a transfer."""
    box.extra_env["VARNOQ_MESSAGEBOX"] = "yes"
    launcher = box.start()
    try:
        server.wait_for(lambda: "/res/vornet_1.zip" in server.requests, "the package transfer")
        wait_until(lambda: len(windows_of(launcher.pid)) == 2, "the two windows")
        x, y, _, _ = window_geometry(windows_of(launcher.pid)["background"])
        xdotool("mousemove", x + 40 + 862, y + 30 + 18)
        time.sleep(0.5)
        xdotool("click", 1)
        code, err = finish(launcher)
    finally:
        kill(launcher)
    check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
    check("messagebox: 您还没有下载完成,确定要退出微端么?" in err, "no question; stderr:\n" + err)


def case_close_request(args, server, box):
    """A close request of the desktop to the background window is swallowed; one to
    the launcher window (its key while it has the focus) quits without a question."""
    if not shutil.which("openbox"):
        return SKIP
    manager = start_window_manager()
    launcher = box.start()
    try:
        wait_until(lambda: len(windows_of(launcher.pid)) == 2, "the two windows")
        windows = windows_of(launcher.pid)
        server.wait_for(lambda: server.values("loaded"), "the page")
        xdotool("windowactivate", "--sync", windows["background"])
        xdotool("key", "alt+F4")
        time.sleep(1)
        check(launcher.poll() is None, "a close request to the background ended the run")
        xdotool("windowactivate", "--sync", windows["launcher"])
        xdotool("key", "alt+F4")
        code, err = finish(launcher)
    finally:
        kill(launcher)
        kill(manager)
    check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
    check("messagebox:" not in err, "a question was asked: " + err)


def message_boxes():
    """The message boxes on the screen (dialog windows of the launcher)."""
    found = []
    for wid in xdotool("search", "--onlyvisible", "--name", "^%s$" % PROGRAM_NAME).split():
        kind = subprocess.run(["xprop", "-id", wid, "_NET_WM_WINDOW_TYPE"],
                              capture_output=True, text=True).stdout
        if "_NET_WM_WINDOW_TYPE_DIALOG" in kind:
            found.append(wid)
    return found


def click_ok(box_window):
    bx, by, bw, bh = window_geometry(box_window)
    xdotool("mousemove", bx + bw // 2, by + bh - 16)  # its one button, OK
    xdotool("click", 1)


def case_message_box(args, server, box):
    """Without the unattended setting a message box is a modal dialog of the desktop;
    the navigation behind it goes on once it is answered."""
    box.interactive = True
    launcher = box.start()
    try:
        wait_until(message_boxes, "the message box")
        check(not any(p.startswith("/zudar.php?early=1") for p in server.paths()),
              "the navigation went on before the box was answered")
        click_ok(message_boxes()[0])
        server.wait_for(lambda: any(p.startswith("/zudar.php?early=1") for p in server.requests),
                        "the navigation after the box")
        check(launcher.poll() is None, "the launcher ended")
    finally:
        kill(launcher)


def case_worker_message_box(args, server, box):
    """Boxes of the update worker are dialogs on the UI thread; the worker waits for
    each answer and then goes on to the end of its run."""
    box.interactive = True
    del server.tree["version.txt"]  # the transfer fails and says so
    server.package_gate.set()
    launcher = box.start()
    answered = 0
    try:
        deadline = time.monotonic() + 2 * WAIT
        while not server.values("complete"):
            check(time.monotonic() < deadline, "the run did not complete; %d boxes" % answered)
            check(launcher.poll() is None, "the launcher ended")
            boxes = message_boxes()
            if boxes:
                time.sleep(0.3)  # a box just mapped may not have its final size yet
                click_ok(boxes[0])
                answered += 1

                wait_until(lambda: boxes[0] not in message_boxes(), "the box to close")
            time.sleep(0.2)
    finally:
        kill(launcher)
    check(answered >= 1, "no box was shown")


def case_drag(args, server, box):
    """Dragging the picture moves the launcher along."""
    server.package_gate.set()
    launcher = box.start()
    try:
        wait_until(lambda: len(windows_of(launcher.pid)) == 2, "the two windows")
        windows = windows_of(launcher.pid)
        bx, by, _, _ = window_geometry(windows["background"])
        lx, ly, _, _ = window_geometry(windows["launcher"])
        check((lx - bx, ly - by) == (40, 30), "launcher placed at %r" % ((lx - bx, ly - by),))
        xdotool("mousemove", bx + 400, by + 20)
        xdotool("mousedown", 1)
        time.sleep(0.5)
        for step in range(1, 11):
            xdotool("mousemove", bx + 400 + 6 * step, by + 20 + 4 * step)
            time.sleep(0.05)
        xdotool("mouseup", 1)
        wait_until(lambda: window_geometry(windows["background"])[:2] == (bx + 60, by + 40),
                   "the background to move")
        wait_until(lambda: window_geometry(windows["launcher"])[:2] == (lx + 60, ly + 40),
                   "the launcher to follow")
        check(launcher.poll() is None, "the launcher ended")
    finally:
        kill(launcher)


CASES = {
    "game": (case_game, "game", {}),
    "exit": (case_exit, "exit", {}),
    "exit-no-bg": (case_exit, "exit", {"bg": "missing"}),
    "exit-broken-bg": (case_exit, "exit", {"bg": "broken"}),
    "no-resource-host": (case_no_resource_host, "idle", {"resource_host": False}),
    "second-copy": (case_second_copy, "idle", {}),
    "new-window": (case_new_window, "newwindow", {}),
    "window-loop": (case_window_loop, "windowloop", {}),
    "nav-loop": (case_nav_loop, "navloop", {}),
    "minimize": (case_minimize, "minimize", {}),
    "close-button": (case_close_button, "plain", {}),
    "drag": (case_drag, "idle", {}),
    "absurd-layout": (case_exit, "exit", {"layout": ABSURD_LAYOUT}),
    "message-box": (case_message_box, "game", {}),
    "worker-message-box": (case_worker_message_box, "idle", {}),
    "close-question": (case_close_question, "idle", {}),
    "close-request": (case_close_request, "idle", {}),
}


def main():
    global ORIGIN, ORIGIN_PORT
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--bg", required=True)
    parser.add_argument("--origin", default=ORIGIN)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    origin = urllib.parse.urlsplit(args.origin)
    if origin.scheme != "http" or origin.hostname != ORIGIN_HOST or origin.path:
        print("skipped: the launcher's operator origin %s is not served here" % args.origin)
        return SKIP
    ORIGIN, ORIGIN_PORT = args.origin, origin.port or 80
    run, page_case, options = CASES[args.case]
    try:
        server = Server(make_tree(), page_case)
    except OSError as error:
        print("port %d is taken (%s): the operator origin is a build setting" %
              (ORIGIN_PORT, error))
        return SKIP
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    box = Sandbox(args, page_case, **options)
    try:
        result = run(args, server, box)
    except AssertionError as error:
        print("FAILED %s: %s" % (args.case, error))
        return 1
    finally:
        server.shutdown()
        box.cleanup()
    if result == SKIP:
        print("skipped %s" % args.case)
        return SKIP
    print("passed %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
