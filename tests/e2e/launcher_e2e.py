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
import json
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
# A name of this run's own: a launcher ends every running copy of its name, and so
# would end the launchers of other test runs on the same machine.
PROGRAM_NAME = "varnoq-e2e-%d" % os.getpid()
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
function DownloadWaiting(text, seconds) { log('waiting', text + '|' + seconds); }
function DownloadComplete() {
  completes++;
  log('complete', String(completes));
  if (CASE === 'game' && completes === 2)
    location.href = '/zudar.php?user=alice&gamedata=TOKEN-42&server=7';
  if (completes === 1 && AFTER_COMPLETE[CASE] && location.pathname === '/page.html')
    AFTER_COMPLETE[CASE]();
}
var failedOnce = false;
function DownloadFailed(reason) {
  log('failed', reason);
  if (CASE !== 'update-failed' || failedOnce) return;
  // A game start now is refused with a message; the retry runs the update again.
  failedOnce = true;
  location.href = '/zudar.php?user=alice&gamedata=TOO-EARLY';
  retryWhenTold();
}
function retryWhenTold() {
  fetch('/go?r=' + Math.random(), {cache: 'no-store'}).then(function (r) {
    if (r.status === 200) location.href = '/retry';
    else setTimeout(retryWhenTold, 300);
  }, function () { setTimeout(retryWhenTold, 300); });
}
// A repair that succeeded says how many files it fetched again; the game then starts.
function RepairComplete(count) {
  log('repaired', count);
  if (CASE === 'repair') location.href = '/zudar.php?user=alice&gamedata=REPAIRED';
}
function repairWhenTold() {
  fetch('/go?r=' + Math.random(), {cache: 'no-store'}).then(function (r) {
    if (r.status === 200) location.href = '/repair';
    else setTimeout(repairWhenTold, 300);
  }, function () { setTimeout(repairWhenTold, 300); });
}
var FOREIGN = %(foreign)s;
var EVIL_START = '%(origin)s/zudar.php?x=1&gamedata=EVIL';
// Once the test says so (/go answers 200), the operator page starts the game itself.
function startWhenTold() {
  fetch('/go?r=' + Math.random(), {cache: 'no-store'}).then(function (r) {
    if (r.status !== 200) { setTimeout(startWhenTold, 300); return; }
    // Sandboxed frames made from text keep the page from commanding: remove them.
    var frames = document.querySelectorAll('iframe');
    for (var i = 0; i < frames.length; i++) frames[i].remove();
    location.href = '/zudar.php?user=alice&gamedata=GOOD';
  }, function () { setTimeout(startWhenTold, 300); });
}
function addFrame(src, sandbox) {
  var frame = document.createElement('iframe');
  if (sandbox !== undefined) frame.setAttribute('sandbox', sandbox);
  frame.src = src;
  document.body.appendChild(frame);
}
function foreign(path, go) { return FOREIGN + path + '?go=' + encodeURIComponent(go); }
function postForm(action, target) {
  var form = document.createElement('form');
  form.method = 'post'; form.action = action; form.target = target;
  document.body.appendChild(form);
  form.submit();
}
// Steps through addresses in the top-level document: each loads this page again.
function walk(steps) {
  var at = Number(sessionStorage.getItem('step') || '0');
  sessionStorage.setItem('step', String(at + 1));
  if (at < steps.length) setTimeout(function () { location.href = steps[at]; }, 200);
}
var NEAR_MISSES = ['/exitX', '/smallest', '/exit/', '/exit.html', '/zudar.phpX?gamedata=EVIL',
                   '/small/x', '%(origin)s/exit/../exitX', '/bye'];
var SPELLINGS = ['HTTP://%(host_port)s/exit/..', '%(origin)s/x/%%2E%%2E/exitX',
                 'HTTP://%(host_port)s/a/./../exit?spelled=1'];
var AFTER_COMPLETE = {
  // The page on its own origin (OperatorWebOrigin=); a frame asks for the build's /exit.
  'origin-setting': function () { addFrame('%(origin)s/exit'); startWhenTold(); },
  'src-foreign-iframe': function () { addFrame(foreign('/frame', EVIL_START)); startWhenTold(); },
  'src-foreign-iframe-exit': function () {
    addFrame(foreign('/frame', '%(origin)s/exit')); startWhenTold(); },
  'src-foreign-iframe-top': function () { addFrame(foreign('/top', EVIL_START)); startWhenTold(); },
  'src-sandboxed-iframe': function () {
    addFrame(foreign('/frame', EVIL_START), 'allow-scripts');
    addFrame('/own-frame?go=' + encodeURIComponent('/exit'), 'allow-scripts allow-top-navigation');
    startWhenTold(); },
  'src-sandboxed-srcdoc': function () {
    var frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.srcdoc = '<script>setTimeout(function () { location.href = ' +
                   JSON.stringify(EVIL_START) + '; }, 100);<' + '/script>';
    document.body.appendChild(frame);
    startWhenTold(); },
  'src-own-iframe': function () {
    addFrame('/own-frame?go=' + encodeURIComponent(EVIL_START)); startWhenTold(); },
  'src-foreign-top': function () { location.href = foreign('/frame', EVIL_START); },
  'src-redirect': function () { startWhenTold(); location.href = foreign('/redirect', EVIL_START); },
  'src-foreign-post': function () { addFrame(foreign('/post', EVIL_START)); startWhenTold(); },
  'src-foreign-top-post': function () { location.href = foreign('/post', EVIL_START); },
  'src-own-post': function () { startWhenTold(); postForm(EVIL_START, '_self'); },
  'nw-query': function () {
    window.open('%(origin)s/pop.html?javascript:1');
    setTimeout(function () { location.href = '/exit'; }, 1500); },
  'nw-refused-handoffs': function () {
    for (var i = 0; i < 8; i++) window.open(i %% 2 ? 'about:blank' : 'ftp://127.0.0.1/x' + i);
    for (var j = 0; j < 4; j++) window.open('%(origin)s/external?after=' + j);
    setTimeout(function () { location.href = '/exit'; }, 1500); },
  'nw-popup-checks': function () {
    var popup = window.open("javascript:'<p>popup</p>'");
    setTimeout(function () { popup.location.href = foreign('/frame', EVIL_START); }, 300);
    startWhenTold(); },
  'addr-near-miss': function () { sessionStorage.setItem('step', '0'); walk(NEAR_MISSES); },
  'addr-spelling': function () { sessionStorage.setItem('step', '0'); walk(SPELLINGS); },
  'game-unstartable': function () { startWhenTold(); },
  'update-failed': function () { location.href = '/zudar.php?user=alice&gamedata=GOOD'; },
  'repair': function () { repairWhenTold(); },
};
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
  if (CASE === 'addr-near-miss' && !first) walk(NEAR_MISSES);
  if (CASE === 'addr-spelling' && !first) walk(SPELLINGS);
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

# Addresses next to the command addresses: the operator page loads itself there.
NEAR_MISS_PATHS = {"/", "/exitX", "/smallest", "/exit/", "/exit.html", "/zudar.phpX", "/small/x",
                   "/bye"}

# A document that, once loaded, navigates (itself, or the top-level document) to "go".
FRAME_PAGE = b"""<!DOCTYPE html><html><body>frame<script>
window.addEventListener('load', function () {
  setTimeout(function () { %(how)s = %(go)s; }, 100);
});
</script></body></html>"""

# A document that sends a form to "go" (into its own frame or window).
POST_PAGE = b"""<!DOCTYPE html><html><body>
<form method="post"><input name="x" value="1"></form><script>
window.addEventListener('load', function () {
  var form = document.forms[0];
  form.action = %(go)s;
  form.submit();
});
</script></body></html>"""


def json_text(query):
    return json.dumps(query.get("go", [""])[0]).encode()


class ForeignServer(http.server.ThreadingHTTPServer):
    """Another origin (same host, a port of its own): pages the operator did not write."""
    allow_reuse_address = True
    daemon_threads = True

    def __init__(self):
        self.requests = []
        self.lock = threading.Lock()
        super().__init__((ORIGIN_HOST, 0), ForeignHandler)

    def handle_error(self, request, client_address):
        pass

    def origin(self):
        return "http://%s:%d" % (ORIGIN_HOST, self.server_address[1])


class ForeignHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, body, status=200, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        with self.server.lock:
            self.server.requests.append(self.path)
        if url.path == "/frame":
            self.send(FRAME_PAGE % {b"how": b"location.href", b"go": json_text(query)})
        elif url.path == "/top":
            self.send(FRAME_PAGE % {b"how": b"top.location.href", b"go": json_text(query)})
        elif url.path == "/post":
            self.send(POST_PAGE % {b"go": json_text(query)})
        elif url.path == "/redirect":
            self.send(b"", 302, [("Location", query.get("go", [""])[0])])
        else:
            self.send(b"not here", 404)


class Server(http.server.ThreadingHTTPServer):
    allow_reuse_address = True
    daemon_threads = True

    def __init__(self, tree, case, port=None):
        self.tree = tree  # path below /res/ -> bytes
        self.case = case
        self.foreign = ""  # the second origin, once it serves
        self.go = threading.Event()  # the page may start the game itself
        self.events = []
        self.requests = []
        self.lock = threading.Condition()
        self.package_gate = threading.Event()
        self.busy_left = 0  # resource requests still to be turned away with 503
        super().__init__((ORIGIN_HOST, ORIGIN_PORT if port is None else port), Handler)

    def handle_error(self, request, client_address):
        pass  # a launcher that quits mid-answer is expected

    def origin(self):
        return "http://%s:%d" % (ORIGIN_HOST, self.server_address[1])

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
        return (PAGE % {"case": '"%s"' % self.server.case, "origin": ORIGIN,
                        "host_port": ORIGIN.split("://", 1)[1],
                        "foreign": '"%s"' % self.server.foreign}).encode()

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
        elif url.path in ("/page.html", "/zudar.php", "/small") or url.path in NEAR_MISS_PATHS:
            self.send(self.page())
        elif url.path == "/go":
            self.send(b"go" if server.go.is_set() else b"wait", "text/plain",
                      200 if server.go.is_set() else 404)
        elif url.path == "/own-frame":
            self.send(FRAME_PAGE % {b"how": b"location.href", b"go": json_text(query)})
        elif url.path == "/exit":
            self.send(b"<html><body>bye</body></html>")
        elif url.path.startswith("/res/"):
            self.resource(url.path[len("/res/"):])
        elif url.path == "/favicon.ico":
            self.send(b"", "image/x-icon", 404)
        else:
            self.send(b"not here", "text/plain", 404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        with self.server.lock:
            self.server.requests.append("POST " + self.path)
            self.server.lock.notify_all()
        self.send(self.page())

    def resource(self, name):
        with self.server.lock:
            busy = self.server.busy_left > 0
            self.server.busy_left -= 1 if busy else 0
        if busy:
            self.send_response(503)
            self.send_header("Retry-After", "3")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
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


def make_tree(game=GAME_SCRIPT, listed=None, origin=None):
    """The resource tree; listed is the game the launch list describes (the package's
    own game when None); origin serves it (the operator origin when None)."""
    blob = os.urandom(700 * 1024)  # incompressible: the download takes many slices
    package = io.BytesIO()
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("stepora.exe", game)
        archive.writestr("stepora_Data/StreamingAssets/blob.bin", blob)
    package = package.getvalue()
    launch_list = "stepora.exe:%s\n" % hashlib.md5(game if listed is None else listed).hexdigest()
    manifest = ("mainmini:1\nmainclient:1\nlaunchmd5:1\nfilesize:%d\ncdn:%s/res/\n"
                % (len(package) // 1024, origin or ORIGIN))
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
        # Its own name: launchers outside the test are none of the test's business.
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

    def log_text(self):
        """The launcher's log files in its temporary folder."""
        folder = os.path.join(self.root, "tmp")
        text = ""
        for name in sorted(os.listdir(folder)):
            if name.startswith("tovr_log_"):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    text += f.read()
        return text

    def refusals(self):
        return [line for line in self.log_text().splitlines()
                if "page command " in line and " refused: " in line]

    def game_record(self):
        path = os.path.join(self.install_dir(), "game-run.txt")
        if not os.path.exists(path):
            return None
        text = open(path).read()
        return text.splitlines() if "cwd=" in text else None

    def install_dir(self):
        return os.path.join(self.root, "d", "tovr")

    def start(self, program=None):
        if os.environ.get("E2E_TRACE"):
            print("%.2f launcher start" % time.monotonic(), flush=True)
        # Standard error goes to a file, so that a case can read it while the launcher runs.
        self.starts = getattr(self, "starts", 0) + 1
        self.stderr_path = os.path.join(self.root, "stderr-%d.txt" % self.starts)
        with open(self.stderr_path, "wb") as stderr:
            process = subprocess.Popen([program or self.program, "ID=7,Key=abc,PID=99,"],
                                       env=self.env(), stdout=subprocess.PIPE,
                                       stderr=stderr, start_new_session=True)
        process.stderr_path = self.stderr_path
        return process

    def stderr_text(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def finish(process, timeout=WAIT):
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        kill(process)
        out, err = process.communicate()
        if err is None and getattr(process, "stderr_path", None):
            with open(process.stderr_path, "rb") as f:
                err = f.read()
        raise AssertionError("launcher did not end; stderr:\n" +
                             (err or b"").decode(errors="replace"))
    if os.environ.get("E2E_TRACE"):
        print("%.2f launcher ended" % time.monotonic(), flush=True)
    if err is None and getattr(process, "stderr_path", None):
        with open(process.stderr_path, "rb") as f:
            err = f.read()
    return process.returncode, (err or b"").decode(errors="replace")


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
    # The page's request for the address may or may not leave before the launcher is
    # gone; the launcher's log says it took the command.
    check("page command /exit: quitting" in box.log_text(),
          "the launcher did not take the exit address; log:\n" + box.log_text())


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
    """A second start of the same program file ends the running copy and goes on; a copy
    of the program in another folder ends nobody and gives way to the running one (one
    launcher per user)."""
    first = box.start()
    try:
        server.wait_for(lambda: server.values("loaded"), "the first copy's page")
        elsewhere = box.start(box.add_program("elsewhere", "exit"))
        try:
            code, err = finish(elsewhere)
        finally:
            kill(elsewhere)
        check(code == 0, "copy elsewhere: exit code %r; stderr:\n%s" % (code, err))
        check(first.poll() is None, "a copy in another folder ended the running one")
        # The same program file again, its page now one that ends it once shown.
        config = os.path.join(os.path.dirname(box.program), "config_plok.ini")
        with open(config) as f:
            text = f.read()
        with open(config, "w") as f:
            f.write(text.replace("case=idle", "case=exit"))
        second = box.start()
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
    """A close request of the desktop ends the run without a question: to the background
    window (its taskbar entry, or its key while it has the focus) through its default
    cancel, to the launcher window through the launcher's quit."""
    if not shutil.which("openbox"):
        return SKIP
    target = "background" if server.case_name == "close-request-background" else "launcher"
    manager = start_window_manager()
    launcher = box.start()
    try:
        # The web view is made after the picture's first frame: the windows are looked
        # up once the page has loaded, in the same look that found both.
        server.wait_for(lambda: server.values("loaded"), "the page")
        windows = {}

        def both_found():
            windows.clear()
            windows.update(windows_of(launcher.pid))
            return len(windows) == 2

        wait_until(both_found, "the two windows")
        xdotool("windowactivate", "--sync", windows[target])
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
    each answer and then goes on to the end of its run, which the page hears of as
    failed (the manifest never arrived)."""
    box.interactive = True
    del server.tree["version.txt"]  # the transfer fails and says so
    server.package_gate.set()
    launcher = box.start()
    answered = 0
    try:
        deadline = time.monotonic() + 2 * WAIT
        while not server.values("failed"):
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
    check(not server.values("complete"), "a failed run reported as complete")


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
        # A busy machine may hand the launcher the press after these moves: while the
        # button is held, the pointer nudges until the window has followed it.
        moved = (bx + 60, by + 40)
        deadline = time.monotonic() + WAIT
        while window_geometry(windows["background"])[:2] != moved:
            if time.monotonic() > deadline:
                break
            xdotool("mousemove", bx + 459, by + 59)
            time.sleep(0.1)
            xdotool("mousemove", bx + 460, by + 60)
            time.sleep(0.3)
        xdotool("mouseup", 1)
        wait_until(lambda: window_geometry(windows["background"])[:2] == moved,
                   "the background to move")
        wait_until(lambda: window_geometry(windows["launcher"])[:2] == (lx + 60, ly + 40),
                   "the launcher to follow")
        check(launcher.poll() is None, "the launcher ended")
    finally:
        kill(launcher)


# Pages and frames the operator did not write, and ways other than the operator page's
# own script, try to command the launcher after the update completed. Each try is
# cancelled and logged; the operator page's own game start works afterwards.
#   case: (tries refused, whether the operator page is still there to start the game)
FOREIGN_COMMANDS = {
    "src-foreign-iframe": (1, True),        # a cross-origin frame navigates itself
    "src-foreign-iframe-exit": (1, True),   # ... to the exit address
    "src-foreign-iframe-top": (1, True),    # a cross-origin frame navigates the page
    "src-sandboxed-iframe": (2, True),      # sandboxed frames, cross-origin and own
    "src-sandboxed-srcdoc": (1, True),      # a sandboxed frame made from the page's text
    "src-own-iframe": (1, True),            # the operator's own frame: not the page
    "src-foreign-top": (1, False),          # a top-level page of another origin
    "src-redirect": (1, True),              # a redirect from another origin
    "src-foreign-post": (1, True),          # a form in a cross-origin frame
    "src-foreign-top-post": (1, False),     # a form in a top-level page of another origin
    "src-own-post": (1, True),              # a form sent to the game-start address
    "nw-popup-checks": (1, True),           # a window the launcher opened
}


def case_foreign_commands(args, server, box):
    refused, page_stays = FOREIGN_COMMANDS[server.case]
    server.package_gate.set()
    launcher = box.start()
    try:
        wait_until(lambda: len(box.refusals()) >= refused or launcher.poll() is not None,
                   "%d refused commands" % refused)
        check(launcher.poll() is None, "a foreign command ended the launcher; game: %r; log:\n%s"
              % (box.game_record(), box.log_text()))
        time.sleep(0.5)  # a command obeyed late would start the game now
        check(box.game_record() is None, "the game started: %r" % box.game_record())
        check(len(box.refusals()) == refused, "refusals: %r" % box.refusals())
        if page_stays:
            server.go.set()
            code, err = finish(launcher)
            check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
            wait_until(lambda: box.game_record(), "the game to run")
            check(box.game_record()[:2] == ["argc=1", "arg=GOOD"],
                  "game record: %r" % box.game_record())
    finally:
        kill(launcher)
    check(not any(p.split("?")[0] in ("/zudar.php", "POST /zudar.php") and "EVIL" in p
                  for p in server.paths()),
          "a refused command address was loaded: %r" % server.paths())


def case_new_window_checks(args, server, box):
    """Only the "javascript:" scheme leaves a new window to the control; hand-offs the
    desktop refuses use nothing of the limit."""
    server.package_gate.set()
    launcher = box.start()
    try:
        code, err = finish(launcher)
    finally:
        kill(launcher)
    check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
    time.sleep(0.5)  # let the last recorder write
    handed = open(box.browser_log).read().splitlines() if os.path.exists(box.browser_log) else []
    if server.case == "nw-query":
        check(handed == ["%s/pop.html?javascript:1" % ORIGIN], "handed over: %r" % handed)
        check(not any(p.startswith("/pop.html") for p in server.paths()),
              "the launcher opened the window itself")
    else:
        expected = ["%s/external?after=%d" % (ORIGIN, j) for j in range(4)]
        check(sorted(handed) == expected, "handed over: %r" % handed)


# The top-level page walks through addresses next to the command addresses (point by
# point, none obeyed), or spellings that normalise onto one or away from one.
def case_addresses(args, server, box):
    server.package_gate.set()
    launcher = box.start()
    near = ["/exitX", "/smallest", "/exit/", "/exit.html", "/zudar.phpX?gamedata=EVIL",
            "/small/x", "/bye"]
    try:
        if server.case == "addr-near-miss":
            server.wait_for(lambda: "/bye" in server.values("loaded") or launcher.poll() is not None,
                            "the last address")
            check(launcher.poll() is None, "a near address ended the launcher; loaded: %r"
                  % server.values("loaded"))
            loaded = server.values("loaded")
            check(all(p in loaded for p in near), "loaded: %r" % loaded)
            check(box.game_record() is None, "the game started")
        else:
            code, err = finish(launcher)
            check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
            loaded = server.values("loaded")
            check("/" in loaded and "/exitX" in loaded, "loaded: %r" % loaded)
    finally:
        kill(launcher)


# A game start that cannot start the game says why and leaves the launcher open; a
# Windows game runs through Wine (a stand-in runner here).
#   case: (what the test does to the installed game, Wine setting, expected box text)
WINE_STANDIN = """#!/bin/sh
{ echo "runner=wine"; echo "argc=$#"; for a in "$@"; do echo "arg=$a"; done; echo "cwd=$(pwd)"; } > game-run.txt
"""
GAME_STARTS = {
    "start-missing": ("delete", None, "the file does not exist"),
    "start-not-a-program": ("garbage", None, "not a program this system can run"),
    "start-windows-no-wine": (None, "missing", "it is a Windows program and Wine"),
    "start-windows-wine": (None, "stand-in", None),
}


def case_game_start(args, server, box):
    change, wine, box_text = GAME_STARTS[server.case_name]
    if wine == "missing":
        box.extra_env["VARNOQ_WINE"] = os.path.join(box.root, "no-wine-here")
    elif wine == "stand-in":
        runner = os.path.join(box.root, "wine-stand-in")
        with open(runner, "w") as f:
            f.write(WINE_STANDIN)
        os.chmod(runner, 0o755)
        box.extra_env["VARNOQ_WINE"] = runner
    server.package_gate.set()
    launcher = box.start()
    game = os.path.join(box.install_dir(), "stepora.exe")
    try:
        server.wait_for(lambda: server.values("complete"), "the update to complete")
        if change == "delete":
            os.remove(game)
        elif change == "garbage":
            with open(game, "wb") as f:
                f.write(b"\x00\x01 not a program")
            os.chmod(game, 0o755)
        server.go.set()
        if box_text is None:
            code, err = finish(launcher)
            check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
            wait_until(lambda: box.game_record(), "the game to run")
            record = box.game_record()
            check(record[:4] == ["runner=wine", "argc=2", "arg=" + os.path.realpath(game),
                                 "arg=GOOD"] or record[:4] == ["runner=wine", "argc=2",
                                 "arg=" + game, "arg=GOOD"], "runner record: %r" % record)
            check(os.path.realpath(record[4][4:]) == os.path.realpath(box.install_dir()),
                  "runner folder: %r" % record)
            return
        wait_until(lambda: "messagebox: The game could not be started." in
                   launcher_stderr(launcher, box), "the message box")
        err = launcher_stderr(launcher, box)
        check(box_text in err and "stepora.exe" in err, "message: %r" % err)
        time.sleep(0.5)
        check(launcher.poll() is None, "the launcher ended after the failed start")
        check(box.game_record() is None, "the game ran")
    finally:
        kill(launcher)


def case_busy_host(args, server, box):
    """A resource host that turns the first requests away with 503 and Retry-After: the
    page hears how long the launcher waits, counting down, then that it asks again, and
    the update completes."""
    server.busy_left = 2
    server.package_gate.set()
    launcher = box.start()
    try:
        server.wait_for(lambda: server.values("complete"), "the update to complete", WAIT * 2)
        waits = server.values("waiting")
        busy = [w for w in waits if w.startswith("the resource host is busy; trying again in ")]
        check(len(busy) >= 2, "the page heard too little of the wait: %r" % waits)
        check(any(w.endswith(" 1 s|1") for w in busy), "no count down: %r" % waits)
        check("|0" in waits, "the page did not hear the wait end: %r" % waits)
        check(server.busy_left <= 0, "the host was not asked again")
        check("messagebox" not in box.stderr_text(), "stderr: " + box.stderr_text())
    finally:
        kill(launcher)


def case_origin_setting(args, server, box):
    """The operator's page and host on another origin than the build's, named by
    OperatorWebOrigin= (with a trailing slash, in other letter case): its page commands
    the launcher, and a command path on the build's origin is logged as ignored, with
    that origin."""
    moved = Server({}, "origin-setting", port=0)
    moved_origin = moved.origin()
    moved.tree = make_tree(origin=moved_origin)
    threading.Thread(target=moved.serve_forever, daemon=True).start()
    try:
        config = CONFIG % {"origin": moved_origin, "case": "origin-setting",
                           "resource_line": "ResourceHost=%s/res/" % moved_origin}
        config += "OperatorWebOrigin=%s/\n" % moved_origin.replace("http://", "HTTP://")
        with open(os.path.join(os.path.dirname(box.program), "config_plok.ini"), "w") as f:
            f.write(config)
        moved.package_gate.set()
        launcher = box.start()
        try:
            moved.wait_for(lambda: moved.values("complete"), "the update to complete")
            server.wait_for(lambda: "/exit" in server.paths(),
                            "the frame to ask for the build origin's /exit")
            ignored = ("page command /exit ignored: it is on %s, not on the operator's "
                       "origin %s" % (ORIGIN, moved_origin))
            wait_until(lambda: ignored in box.log_text(), "the ignored command in the log")
            check(launcher.poll() is None, "the launcher obeyed the build origin's /exit")
            moved.go.set()
            code, err = finish(launcher)
        finally:
            kill(launcher)
        check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
        wait_until(lambda: box.game_record(), "the game to run")
        record = box.game_record()
        check(record[:2] == ["argc=1", "arg=GOOD"], "game record: %r" % record)
        check("page commands are obeyed from %s" % moved_origin in box.log_text(),
              "the log does not name the configured origin")
        check(not box.refusals(), "commands refused: %r" % box.refusals())
    finally:
        moved.shutdown()


def launcher_stderr(launcher, box):
    """What the launcher wrote to standard error so far (read in the background)."""
    return box.stderr_text()


# Window numbers whose sums overflow 32 bits: the launcher is placed at the far edge,
# not wrapped around to the other one.
#   case: (layout lines, which coordinate overflows: 0 = x, 1 = y)
OVERFLOW_LAYOUTS = {
    "layout-overflow-x": ("WebRect=2147483600, 70, 2147483647, 610\nWithCloseOffset=0, -40\n",
                          0),
    "layout-overflow-y": ("WebRect=40, 2147483600, 880, 2147483647\nWithCloseOffset=0, -40\n",
                          1),
}


def case_update_failed(args, server, box):
    """A run whose installed list does not verify is reported as failed, never as
    complete; a game start then says the game could not be updated and the launcher
    stays; the page's retry runs the update again, which completes and starts the game."""
    server.tree = make_tree(listed=b"not the game in the package")
    server.package_gate.set()
    launcher = box.start()
    try:
        server.wait_for(lambda: server.values("failed"), "the page to hear of the failure")
        wait_until(lambda: "messagebox: The game could not be updated: " in box.stderr_text() or
                   launcher.poll() is not None, "the message box")
        check(launcher.poll() is None, "the launcher ended; stderr:\n" + box.stderr_text())
        time.sleep(1.5)  # a completion report would come with the next ticks
        check(not server.values("complete"), "DownloadComplete after a failed run")
        check("100" not in server.values("progress"), "100 after a failed run: %r"
              % server.values("progress"))
        reason = server.values("failed")[0]
        check(reason and "EVIL" not in reason, "reason: %r" % reason)
        check(box.game_record() is None, "the game started")
        # Repaired on the host; the page's retry runs the update again.
        server.tree = make_tree()
        server.go.set()
        code, err = finish(launcher)
        check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
        wait_until(lambda: box.game_record(), "the game to run")
        check(box.game_record()[:2] == ["argc=1", "arg=GOOD"], "game: %r" % box.game_record())
        check(server.values("complete"), "no DownloadComplete after the retry")
        check(server.requests.count("/res/vornet_1.zip") == 2, "package fetched %d times"
              % server.requests.count("/res/vornet_1.zip"))
    finally:
        kill(launcher)


def case_update_web_page(args, server, box):
    """A network's login page answers for the manifest: the page and the player's message
    box say so in those words, never "could not be reached"; the game is not started.
    Once the host answers again, the retry installs and starts the game."""
    good = make_tree()
    server.tree = dict(good, **{"version.txt": b"<!DOCTYPE html>\n<html><head><title>Log in"
                                               b"</title></head><body>Wi-Fi</body></html>\n"})
    server.package_gate.set()
    launcher = box.start()
    try:
        told = "the resource host answered with a web page (a login page of the network?)"
        server.wait_for(lambda: server.values("failed"), "the page to hear of the failure")
        wait_until(lambda: "messagebox: The game could not be updated: " + told in
                   box.stderr_text() or launcher.poll() is not None, "the message box")
        check(launcher.poll() is None, "the launcher ended; stderr:\n" + box.stderr_text())
        check(server.values("failed")[0] == told, "reason: %r" % server.values("failed")[0])
        check(box.game_record() is None, "the game started")
        server.tree = good
        server.go.set()
        code, err = finish(launcher)
        check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
        wait_until(lambda: box.game_record(), "the game to run")
    finally:
        kill(launcher)


def case_repair(args, server, box):
    """The page's repair command, after the update completed: a game file damaged since
    (cut to zero, its time set back) is found by the repair's check of every digest and
    fetched again in that one run; the page hears how many files were repaired, and the
    game then starts from the repaired file."""
    server.tree["stepora.exe"] = GAME_SCRIPT
    server.package_gate.set()
    launcher = box.start()
    try:
        server.wait_for(lambda: server.values("complete"), "the first DownloadComplete")
        program = os.path.join(box.install_dir(), "stepora.exe")
        stat = os.stat(program)
        with open(program, "r+b") as f:
            f.truncate(0)
        os.utime(program, ns=(stat.st_atime_ns, stat.st_mtime_ns))
        server.go.set()
        server.wait_for(lambda: server.values("repaired"), "RepairComplete")
        check(server.values("repaired") == ["1"], "repaired: %r" % server.values("repaired"))
        code, err = finish(launcher)
        check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
        wait_until(lambda: box.game_record(), "the game to run")
        check(box.game_record()[:2] == ["argc=1", "arg=REPAIRED"], "game: %r" % box.game_record())
        check(server.requests.count("/res/vornet_1.zip") == 1, "package fetched %d times"
              % server.requests.count("/res/vornet_1.zip"))
        check(sum(1 for p in server.requests if p.startswith("/res/stepora.exe")) == 1,
              "stepora.exe not fetched once: %r" % server.requests)
        check("repair: 1 file(s) found missing or damaged, all fetched again" in box.log_text(),
              "log: " + box.log_text()[-2000:])
    finally:
        kill(launcher)


def signed_tree(args, box):
    """The game published and signed by varnoq-publish with a new release key: the
    resource tree and the key's public half."""
    publish = os.path.join(os.path.dirname(args.bin), "varnoq-publish")
    key = os.path.join(box.root, "release.pem")
    made = subprocess.run([publish, "--new-key", key], capture_output=True, text=True,
                          check=True)
    game = os.path.join(box.root, "game")
    os.makedirs(os.path.join(game, "stepora_Data", "StreamingAssets"))
    with open(os.path.join(game, "stepora.exe"), "wb") as f:
        f.write(GAME_SCRIPT)
    os.chmod(os.path.join(game, "stepora.exe"), 0o755)
    with open(os.path.join(game, "stepora_Data", "StreamingAssets", "blob.bin"), "wb") as f:
        f.write(os.urandom(700 * 1024))
    site = os.path.join(box.root, "site")
    subprocess.run([publish, game, site, "--cdn", ORIGIN + "/res/", "--sign", key],
                   capture_output=True, check=True)
    return read_site(site), made.stdout.strip()


def read_site(site):
    """Every file of a published site folder: path below it -> bytes."""
    tree = {}
    for folder, _, names in os.walk(site):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                tree[os.path.relpath(path, site).replace(os.sep, "/")] = f.read()
    return tree


def case_signed_tampered(args, server, box):
    """With a release key, a package and MD5 list that the key did not sign are never
    used: the update fails, a game start says so and starts nothing; the signed release,
    once the host serves it again, installs and the game starts."""
    tree, public_key = signed_tree(args, box)
    with open(os.path.join(os.path.dirname(box.program), "config_plok.ini"), "a") as f:
        f.write("ReleaseKey=%s\n" % public_key)
    # The host's package holds another game, and its MD5 list agrees with that game: a
    # launcher without the key would install and start it.
    evil = make_tree(b"#!/bin/sh\necho EVIL > game-run.txt\n")
    # The release's own folder, which the signed manifest's cdn names.
    release = "varnoq-releases/1/"
    tampered = dict(tree, **{release + "vornet_1.zip": evil["vornet_1.zip"],
                             release + "launchmd5.txt": evil["launchmd5.txt"]})
    server.tree = tampered
    server.package_gate.set()
    launcher = box.start()
    try:
        server.wait_for(lambda: server.values("failed"), "the page to hear of the failure")
        wait_until(lambda: "messagebox: The game could not be updated: " in box.stderr_text() or
                   launcher.poll() is not None, "the message box")
        check(launcher.poll() is None, "the launcher ended; stderr:\n" + box.stderr_text())
        check(box.game_record() is None, "the game started")
        check(not os.path.exists(os.path.join(box.install_dir(), "stepora.exe")),
              "a game the key did not sign was installed")
        check("not authentic" in server.values("failed")[0],
              "reason: %r" % server.values("failed")[0])
        check(not any(p.startswith("/res/" + release + "vornet_1.zip") for p in server.paths()),
              "the package was fetched after the list was refused")
        server.tree = tree
        server.go.set()
        code, err = finish(launcher)
        check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
        wait_until(lambda: box.game_record(), "the game to run")
        check(box.game_record()[:2] == ["argc=1", "arg=GOOD"], "game: %r" % box.game_record())
        check("release 1 authenticated" in box.log_text(), "no authenticated release in the log")
    finally:
        kill(launcher)


def case_layout_overflow(args, server, box):
    _, axis = OVERFLOW_LAYOUTS[server.case_name]
    server.package_gate.set()
    launcher = box.start()
    try:
        found = {}

        def launcher_window():
            # Not the background (960 x 600), not the toolkit's 10 x 10 helper window, and
            # placed at an edge (the X server cuts its size down there).
            for wid in xdotool("search", "--pid", launcher.pid).split():
                geometry = window_geometry(wid)
                if (geometry and tuple(geometry[2:]) not in ((960, 600), (10, 10)) and
                        abs(geometry[axis]) > 30000):
                    found["geometry"] = geometry
                    return True
            return False
        try:
            wait_until(launcher_window, "the launcher window")
        except AssertionError:
            seen = [window_geometry(w) for w in xdotool("search", "--pid", launcher.pid).split()]
            raise AssertionError("no launcher window: %r" % seen)
        position = found["geometry"][axis]
        check(position > 30000, "launcher placed at %r" % (found["geometry"],))
        check(launcher.poll() is None, "the launcher ended")
    finally:
        kill(launcher)


CASES = {
    "game": (case_game, "game", {}),
    "repair": (case_repair, "repair", {}),
    "origin-setting": (case_origin_setting, "idle", {}),
    "busy-host": (case_busy_host, "idle", {}),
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
    "close-request-background": (case_close_request, "idle", {}),
    "close-request-launcher": (case_close_request, "idle", {}),
    "update-failed": (case_update_failed, "update-failed", {}),
    "update-web-page": (case_update_web_page, "update-failed", {}),
    "signed-tampered": (case_signed_tampered, "update-failed", {}),
    "nw-query": (case_new_window_checks, "nw-query", {}),
    "nw-refused-handoffs": (case_new_window_checks, "nw-refused-handoffs", {}),
    "addr-near-miss": (case_addresses, "addr-near-miss", {}),
    "addr-spelling": (case_addresses, "addr-spelling", {}),
    "start-missing": (case_game_start, "game-unstartable", {}),
    "start-not-a-program": (case_game_start, "game-unstartable", {}),
    "start-windows-no-wine": (case_game_start, "game-unstartable", {"game": "windows"}),
    "start-windows-wine": (case_game_start, "game-unstartable", {"game": "windows"}),
}
CASES.update({name: (case_foreign_commands, name, {}) for name in FOREIGN_COMMANDS})
CASES.update({name: (case_layout_overflow, "idle", {"layout": layout})
              for name, (layout, _) in OVERFLOW_LAYOUTS.items()})

def windows_game(args):
    """A Windows program: the one built with mingw-w64 when there is one, else the first
    bytes of one."""
    if args.windows_game and os.path.exists(args.windows_game):
        with open(args.windows_game, "rb") as f:
            return f.read()
    return b"MZ" + b"\x90\x00" * 31 + b"stand-in for a Windows program\n"


def main():
    global ORIGIN, ORIGIN_PORT
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--bg", required=True)
    parser.add_argument("--origin", default=ORIGIN)
    parser.add_argument("--windows-game", default="")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    origin = urllib.parse.urlsplit(args.origin)
    if origin.scheme != "http" or origin.hostname != ORIGIN_HOST or origin.path:
        print("skipped: the launcher's operator origin %s is not served here" % args.origin)
        return SKIP
    ORIGIN, ORIGIN_PORT = args.origin, origin.port or 80
    run, page_case, options = CASES[args.case]
    options = dict(options)
    game = windows_game(args) if options.pop("game", None) == "windows" else GAME_SCRIPT
    try:
        server = Server(make_tree(game), page_case)
    except OSError as error:
        print("port %d is taken (%s): the operator origin is a build setting" %
              (ORIGIN_PORT, error))
        return SKIP
    server.case_name = args.case
    foreign = ForeignServer()
    server.foreign = foreign.origin()
    threading.Thread(target=foreign.serve_forever, daemon=True).start()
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
        foreign.shutdown()
        box.cleanup()
    if result == SKIP:
        print("skipped %s" % args.case)
        return SKIP
    print("passed %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
