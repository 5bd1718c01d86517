#!/usr/bin/env python3
"""varnoq-downloader.exe under Wine and Xvfb: its windows, buttons and message boxes, and
the update it runs, against a resource host on 127.0.0.1.

Windows only: it runs the .exe. The operator page cannot render under Wine (no Gecko):
what the page drives is covered by the Linux end-to-end tests. Each case runs in a
folder of its own inside the Wine prefix's C: drive, with its own install folder name
and registry key; both are removed at the end.

Usage: launcher_exe_e2e.py --bin DIR --probe WinProbe.exe CASE
"""
import argparse
import functools
import hashlib
import http.server
import io
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import uuid
import zipfile

CAPTION = "varnoq-downloader"
# Long enough for Wine under a busy machine; a case that waits this long has failed.
WAIT = 120
CONTROL_CLOSE = 1001
CONTROL_MINIMIZE = 1002
CONFIG = """ResourceHost=%(host)s
VersionFileName=version.txt
Path=%(path)s
ServerListPage=http://127.0.0.1:9/page.html
WebRect=40, 70, 880, 500
WithCloseOffset=0, -40
CloseRect=852, 8, 20, 20
MinimizeRect=824, 8, 20, 20
ShowClose=true
ShowMinimize=true
"""


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def wait_until(predicate, what):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("gave up waiting for " + what)


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, timeout=WAIT)


def game_site():
    """version.txt, launchmd5.txt and the package of a small game."""
    game = b"MZ" + b"stepora test build\n" * 64
    package = io.BytesIO()
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("stepora.exe", game)
        archive.writestr("stepora_Data/Managed/build.txt", "first build\n")
    package = package.getvalue()
    files = {
        "launchmd5.txt": ("stepora.exe:%s\n" % hashlib.md5(game).hexdigest()).encode(),
        "vornet_1.zip": package,
    }
    return files, {"stepora.exe": game, "stepora_Data/Managed/build.txt": b"first build\n"}


class Site(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, files):
        super().__init__(("127.0.0.1", 0), Handler)
        self.files = files
        self.hold = threading.Event()  # while clear, the manifest request waits
        self.hold.set()
        self.url = "http://127.0.0.1:%d/" % self.server_address[1]
        self.files["version.txt"] = (
            "mainmini:1\nmainclient:1\nlaunchmd5:1\nfilesize:%d\ncdn:%s\n"
            % (len(files["vornet_1.zip"]) // 1024 + 1, self.url)).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    def handle(self):
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError):
            pass  # the launcher went away while it was served

    def do_GET(self):
        name = self.path.split("?")[0].lstrip("/")
        if name == "version.txt":
            self.server.hold.wait(WAIT)
        body = self.server.files.get(name)
        if body is None:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Box:
    """The launcher in a folder of its own inside the prefix, and the tools around it."""

    def __init__(self, options, prefix):
        self.options = options
        self.prefix = prefix
        self.tag = "varnoq-ui-" + uuid.uuid4().hex[:8]
        self.root = os.path.join(prefix, "drive_c", self.tag)
        self.install = os.path.join(prefix, "drive_c", self.tag + "-game")
        self.env = dict(os.environ)
        self.env.pop("VARNOQ_MESSAGEBOX", None)  # boxes are answered by the test
        os.makedirs(self.root)
        for name in ("varnoq-downloader.exe", "bg.png"):
            shutil.copy(os.path.join(options.bin, name), self.root)

    def configure(self, host):
        with open(os.path.join(self.root, "config_plok.ini"), "w") as config:
            config.write(CONFIG % {"host": host, "path": self.tag + "-game"})

    def start(self):
        return subprocess.Popen(["wine", os.path.join(self.root, "varnoq-downloader.exe")],
                                env=self.env, cwd=self.root, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def probe(self, *args):
        # Output through a file: a pipe would stay open as long as the Wine services the
        # first window program of a display starts (they inherit it).
        with tempfile.TemporaryFile() as out:
            code = subprocess.run(["wine", self.options.probe] + [str(a) for a in args],
                                  env=self.env, stdout=out, stderr=subprocess.DEVNULL,
                                  timeout=WAIT).returncode
            out.seek(0)
            text = out.read()
        if code != 0:
            return None
        return text.decode("utf-8", "replace").replace("\r", "").split("\n")

    def rect(self, *args):
        lines = self.probe(*args)
        return tuple(int(v) for v in lines[0].split()) if lines else None

    def click_control(self, control):
        x, y, w, h = wait_until(lambda: self.rect("rect", control), "control %d" % control)
        xdotool("mousemove", x + w // 2, y + h // 2)
        time.sleep(0.3)
        xdotool("click", 1)

    def answer(self, answer):
        """Waits for a message box of the launcher, answers it, returns its text."""
        lines = self.probe("answer", CAPTION, answer)
        check(lines is not None, "no message box could be answered")
        return "\n".join(lines).strip()

    def cleanup(self):
        subprocess.run(["wine", "reg", "delete",
                        "HKCU\\Software\\PLOK\\Varnoq\\" + self.tag + "-game", "/f"],
                       env=self.env, capture_output=True, timeout=WAIT)
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.install, ignore_errors=True)


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait(WAIT)


def screenshot():
    """The screen as rows of (r, g, b) bytes: width, height, bytes."""
    raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                         capture_output=True, timeout=WAIT).stdout
    width, height = 1280, 800
    check(len(raw) == width * height * 3, "screenshot of %d bytes" % len(raw))
    return width, height, raw


def picture_pixels(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                          text=True, timeout=WAIT).stdout.split()
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True,
                         timeout=WAIT).stdout
    return int(size[0]), int(size[1]), raw


def case_install(box):
    """The window comes up showing bg.png with its alpha, the update installs the game,
    and the close button ends the launcher at once once the update is done."""
    files, game = game_site()
    site = Site(files)
    threading.Thread(target=site.serve_forever, daemon=True).start()
    box.configure(site.url)
    empty = screenshot()
    launcher = box.start()
    try:
        x, y, w, h = wait_until(lambda: box.rect("window"), "the background window")
        pw, ph, picture = picture_pixels(os.path.join(box.root, "bg.png"))
        check((w, h) == (pw, ph), "window %dx%d for a %dx%d picture" % (w, h, pw, ph))
        lx, ly, lw, lh = wait_until(lambda: box.rect("launcher"), "the launcher window")
        check((lx - x, ly - y) == (40, 30), "launcher at %r" % ((lx - x, ly - y),))
        time.sleep(2)
        sw, _, shot = screenshot()
        # Outside the launcher: opaque pixels show the picture, transparent ones what lies
        # below (the empty screen).
        opaque = opaque_same = clear = clear_same = 0
        for py in range(0, ph, 2):
            for px in range(0, pw, 2):
                if lx - x <= px < lx - x + lw and ly - y <= py < ly - y + lh:
                    continue
                p = (py * pw + px) * 4
                alpha = picture[p + 3]
                s = ((y + py) * sw + x + px) * 3
                if alpha == 255:
                    opaque += 1
                    opaque_same += all(abs(shot[s + i] - picture[p + i]) <= 3 for i in range(3))
                elif alpha == 0:
                    clear += 1
                    clear_same += shot[s:s + 3] == empty[2][s:s + 3]
        print("opaque %d/%d, transparent %d/%d" % (opaque_same, opaque, clear_same, clear))
        check(opaque > 1000 and clear > 1000, "the picture has no alpha to test")
        check(opaque_same >= opaque * 0.99, "the picture is not shown")
        check(clear_same >= clear * 0.99, "transparent pixels are not see-through")
        check(box.rect("rect", CONTROL_CLOSE) is not None, "no close button")
        check(box.rect("rect", CONTROL_MINIMIZE) is not None, "no minimize button")

        # The manifest is copied in as the run's last step, after it reported success.
        wait_until(lambda: os.path.isfile(os.path.join(box.install, "version.txt")),
                   "the update to finish")
        for name, body in game.items():
            with open(os.path.join(box.install, name), "rb") as f:
                check(f.read() == body, "installed with other bytes: " + name)
        time.sleep(1)
        box.click_control(CONTROL_CLOSE)
        if os.environ.get("E2E_SHOT"):
            time.sleep(3)
            subprocess.run(["import", "-window", "root", os.environ["E2E_SHOT"]])
        code = launcher.wait(WAIT)
        check(code == 0, "the launcher ended with %d" % code)
    finally:
        stop(launcher)
        site.shutdown()


def case_boxes(box):
    """A box of the worker and the close question of the UI thread, answered by the
    test: No keeps the launcher, Yes ends it."""
    box.configure("http://127.0.0.1:%d/" % closed_port())
    launcher = box.start()
    try:
        text = box.answer("ok")
        check("curl download failed" in text, "worker box said: " + text)
        box.click_control(CONTROL_CLOSE)
        question = box.answer("no")
        check(question != "", "an empty close question")
        time.sleep(1)
        check(launcher.poll() is None, "No ended the launcher")
        box.click_control(CONTROL_CLOSE)
        check(box.answer("yes") == question, "another question the second time")
        code = launcher.wait(WAIT)
        check(code == 0, "the launcher ended with %d" % code)
    finally:
        stop(launcher)


def case_minimize(box):
    """The minimise button takes both windows down."""
    files, _ = game_site()
    site = Site(files)
    site.hold.clear()  # the update waits: nothing else happens meanwhile
    threading.Thread(target=site.serve_forever, daemon=True).start()
    box.configure(site.url)
    launcher = box.start()
    try:
        wait_until(lambda: box.probe("window"), "the background window")
        box.click_control(CONTROL_MINIMIZE)
        wait_until(lambda: (box.probe("window") or [""])[1:2] == ["iconic"], "minimised")
        check(launcher.poll() is None, "the launcher ended")
    finally:
        stop(launcher)
        site.hold.set()
        site.shutdown()


def case_drag(box):
    """Dragging the picture moves the window, and the launcher follows."""
    files, _ = game_site()
    site = Site(files)
    site.hold.clear()
    threading.Thread(target=site.serve_forever, daemon=True).start()
    box.configure(site.url)
    launcher = box.start()
    try:
        x, y, _, _ = wait_until(lambda: box.rect("window"), "the background window")
        lx, ly, _, _ = wait_until(lambda: box.rect("launcher"), "the launcher window")
        time.sleep(1)
        xdotool("mousemove", x + 400, y + 20)
        xdotool("mousedown", 1)
        time.sleep(0.5)
        for step in range(1, 11):
            xdotool("mousemove", x + 400 + 6 * step, y + 20 + 4 * step)
            time.sleep(0.05)
        xdotool("mouseup", 1)
        wait_until(lambda: (box.rect("window") or ())[:2] == (x + 60, y + 40), "the move")
        check(box.rect("launcher")[:2] == (lx + 60, ly + 40), "the launcher did not follow")
    finally:
        stop(launcher)
        site.hold.set()
        site.shutdown()


def case_second_copy(box):
    """A second start ends the copy that is running and takes its place."""
    files, _ = game_site()
    site = Site(files)
    site.hold.clear()
    threading.Thread(target=site.serve_forever, daemon=True).start()
    box.configure(site.url)
    first = box.start()
    second = None
    try:
        wait_until(lambda: box.rect("window"), "the first copy's window")
        second = box.start()
        first.wait(WAIT)  # ended by the second copy (the site holds its update)
        time.sleep(1)
        wait_until(lambda: box.rect("window"), "the second copy's window")
        check(second.poll() is None, "the second copy ended")
    finally:
        stop(first)
        if second:
            stop(second)
        site.hold.set()
        site.shutdown()


def set_dpi(box, dpi):
    subprocess.run(["wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                    "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=box.env, capture_output=True,
                   timeout=WAIT, check=True)


def case_dpi(box):
    """At 100, 150 and 200 % scaling the window is the picture's size in screen pixels,
    and the launcher window and the buttons sit where they sit at 100 %: every value of
    the configuration is a physical pixel (the manifest's Per-Monitor V2 awareness)."""
    files, _ = game_site()
    site = Site(files)
    site.hold.clear()  # the update waits: nothing else happens meanwhile
    threading.Thread(target=site.serve_forever, daemon=True).start()
    box.configure(site.url)
    pw, ph, _ = picture_pixels(os.path.join(box.root, "bg.png"))
    placed = None
    try:
        for dpi in (96, 144, 192):
            set_dpi(box, dpi)
            launcher = box.start()
            try:
                window = wait_until(lambda: box.rect("window"), "the background window")
                layout = (
                    window,
                    wait_until(lambda: box.rect("launcher"), "the launcher window"),
                    wait_until(lambda: box.rect("rect", CONTROL_CLOSE), "the close button"),
                    wait_until(lambda: box.rect("rect", CONTROL_MINIMIZE), "the minimise button"))
                seen = int((box.probe("dpi") or ["0"])[0])
                check(seen == dpi, "the system runs at %d dpi, not %d" % (seen, dpi))
                check(window[2:] == (pw, ph), "at %d dpi the window is %dx%d for a %dx%d "
                      "picture" % (dpi, window[2], window[3], pw, ph))
                placed = placed or layout
                check(layout == placed, "at %d dpi: %r; at 96 dpi: %r" % (dpi, layout, placed))
            finally:
                stop(launcher)
    finally:
        set_dpi(box, 96)
        site.hold.set()
        site.shutdown()


CASES = {"dpi": case_dpi, "install": case_install, "second-copy": case_second_copy, "boxes": case_boxes, "minimize": case_minimize,
         "drag": case_drag}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder with varnoq-downloader.exe")
    parser.add_argument("--probe", required=True, help="WinProbe.exe")
    parser.add_argument("case", choices=sorted(CASES))
    options = parser.parse_args()
    prefix = os.environ.get("WINEPREFIX")
    if not prefix or not os.environ.get("DISPLAY"):
        print("needs WINEPREFIX and a display: run through scripts/windows/test.sh",
              file=sys.stderr)
        return 1
    box = Box(options, prefix)
    try:
        CASES[options.case](box)
    finally:
        box.cleanup()
    print("case %s passed" % options.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
