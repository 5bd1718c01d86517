#!/usr/bin/env python3
"""varnoq-downloader.exe replacing itself under Wine: a newer signed launcher (a probe
that answers --version as launcher 2 and writes what it was started with) is fetched,
the running .exe renamed aside and the new one moved to its name, and started with the
same arguments and working folder; a tampered one is refused and the old launcher runs
on to its update.

Usage: self_update_exe_e2e.py --bin DIR --new-launcher NewLauncher.exe
                              --linux-bin DIR CASE
"""
import argparse
import http.server
import os
import shutil
import subprocess
import sys
import threading
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from launcher_exe_e2e import WAIT, check, wait_until  # noqa: E402

CONFIG = """ResourceHost=%(host)s
VersionFileName=version.txt
Path=%(path)s
ServerListPage=http://127.0.0.1:9/page.html
WebRect=40, 70, 880, 500
ReleaseKey=%(key)s
"""


class Site(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, folder):
        super().__init__(("127.0.0.1", 0), Handler)
        self.folder = folder
        self.tampered = set()
        self.requests = []
        self.url = "http://127.0.0.1:%d/" % self.server_address[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        name = self.path.split("?")[0].lstrip("/")
        self.server.requests.append(name)
        path = os.path.join(self.server.folder, *name.split("/"))
        if ".." in name.split("/") or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        if name in self.server.tampered:
            body = body[:-1] + bytes([body[-1] ^ 1])
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def runs_on(box, arguments=("ID=7,",)):
    """Starts the launcher, waits until it runs on to its update (it asks for the
    package once the self-update has given up or found nothing to do), ends it."""
    launcher = subprocess.Popen(["wine", box.exe] + list(arguments), env=box.env,
                                cwd=box.root, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: any(r.endswith(".zip") for r in box.site.requests),
                   "the launcher to run on to its update")
        check(launcher.poll() is None, "the launcher ended")
    finally:
        launcher.kill()
        launcher.wait(WAIT)
        subprocess.run(["wineserver", "-k"], env=box.env, capture_output=True)


def case_installed(box):
    hall = os.path.join(box.prefix, "drive_c", box.tag + "-hall")
    os.makedirs(hall)
    launcher = subprocess.Popen(["wine", box.exe, "ID=7,Key=a b\"c,PID=99,", "second item"],
                                env=box.env, cwd=hall, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    record = os.path.join(box.root, "restarted.txt")
    try:
        wait_until(lambda: os.path.exists(record) and "cwd=" in open(record).read(),
                   "the new launcher to run")
        launcher.wait(WAIT)
    finally:
        if launcher.poll() is None:
            launcher.kill()
    lines = open(record, encoding="utf-8").read().splitlines()
    want = ["argc=2", "arg=ID=7,Key=a b\"c,PID=99,", "arg=second item",
            "cwd=C:\\" + box.tag + "-hall"]
    check(lines == want, "the new launcher got %r" % lines)
    with open(box.exe, "rb") as f:
        check(f.read() == box.new_bytes, "the new launcher is not in place")
    # The old one, renamed aside while it ran (the probe does not remove it).
    check(os.path.exists(box.exe + ".varnoq-old"), "the old launcher was not set aside")
    check(not os.path.exists(box.exe + ".varnoq-part"), "the part is left")


def case_tampered(box):
    box.site.tampered.add("varnoq-releases/1/launcher/windows/varnoq-downloader.exe")
    with open(box.exe, "rb") as f:
        old = f.read()
    runs_on(box)
    with open(box.exe, "rb") as f:
        check(f.read() == old, "the launcher was replaced")
    for leftover in (".varnoq-part", ".varnoq-old"):
        check(not os.path.exists(box.exe + leftover), leftover + " left")
    check(not os.path.exists(os.path.join(box.root, "restarted.txt")), "the new one ran")


def case_held_open(box):
    """The name the running launcher goes aside to is held open by another program (a
    virus scanner looking at the one set aside last time): nothing is swapped, the old
    launcher runs on, and the next start, once the file is let go, installs the new one."""
    aside = box.exe + ".varnoq-old"
    shutil.copy(box.exe, aside)
    holder = subprocess.Popen(["wine", box.new_launcher, "--hold", aside], env=box.env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        check(holder.stdout.readline().strip() == b"held", "the file is not held")
        with open(box.exe, "rb") as f:
            old = f.read()
        runs_on(box)
        with open(box.exe, "rb") as f:
            check(f.read() == old, "the launcher was replaced")
        check(not os.path.exists(box.exe + ".varnoq-part"), "the part is left")
    finally:
        holder.kill()
        holder.wait(WAIT)
        subprocess.run(["wineserver", "-k"], env=box.env, capture_output=True)
    case_installed(box)


def case_set_aside_removed(box):
    """The launcher a replacement set aside is removed by the next start, which keeps
    itself when the site offers no higher version than its own."""
    aside = box.exe + ".varnoq-old"
    shutil.copy(box.exe, aside)
    with open(box.exe, "rb") as f:
        old = f.read()
    runs_on(box)
    check(not os.path.exists(aside), "the launcher set aside is still there")
    with open(box.exe, "rb") as f:
        check(f.read() == old, "the launcher was replaced by its own version")


CASES = {"installed": case_installed, "tampered": case_tampered,
         "held-open": case_held_open, "set-aside-removed": case_set_aside_removed}
# The version the site offers in each case (the new launcher answers 2).
OFFERED = {"set-aside-removed": "1"}


class Box:
    def __init__(self, options, prefix, offered):
        self.prefix = prefix
        self.tag = "varnoq-self-" + uuid.uuid4().hex[:8]
        self.root = os.path.join(prefix, "drive_c", self.tag)
        self.work = os.path.join(prefix, "drive_c", self.tag + "-work")
        self.env = dict(os.environ, VARNOQ_MESSAGEBOX="ok")
        os.makedirs(self.root)
        os.makedirs(self.work)
        for name in ("varnoq-downloader.exe", "bg.png"):
            shutil.copy(os.path.join(options.bin, name), self.root)
        self.exe = os.path.join(self.root, "varnoq-downloader.exe")
        # The site: a small game and the new launcher, published and signed by the Linux
        # publisher.
        publish = os.path.join(options.linux_bin, "varnoq-publish")
        key_file = os.path.join(self.work, "release.pem")
        self.key = subprocess.run([publish, "--new-key", key_file], capture_output=True,
                                  text=True, check=True).stdout.strip()
        game = os.path.join(self.work, "game")
        os.makedirs(game)
        with open(os.path.join(game, "stepora.exe"), "wb") as f:
            f.write(b"MZ stepora test build\n")
        new = os.path.join(self.work, "launcher", "windows")
        os.makedirs(new)
        shutil.copy(options.new_launcher, os.path.join(new, "varnoq-downloader.exe"))
        self.new_launcher = options.new_launcher
        with open(options.new_launcher, "rb") as f:
            self.new_bytes = f.read()
        site_dir = os.path.join(self.work, "site")
        self.site = Site(site_dir)
        threading.Thread(target=self.site.serve_forever, daemon=True).start()
        subprocess.run([publish, game, site_dir, "--cdn", self.site.url, "--sign", key_file,
                        "--launcher", os.path.dirname(new), "--launcher-version", offered],
                       capture_output=True, check=True)
        with open(os.path.join(self.root, "config_plok.ini"), "w") as config:
            config.write(CONFIG % {"host": self.site.url, "path": self.tag + "-game",
                                   "key": self.key})

    def cleanup(self):
        self.site.shutdown()
        subprocess.run(["wine", "reg", "delete",
                        "HKCU\\Software\\PLOK\\Varnoq\\" + self.tag + "-game", "/f"],
                       env=self.env, capture_output=True, timeout=WAIT)
        for folder in (self.root, self.work, self.root + "-hall", self.root + "-game"):
            shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--new-launcher", required=True)
    parser.add_argument("--linux-bin", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    options = parser.parse_args()
    prefix = os.environ.get("WINEPREFIX")
    if not prefix or not os.environ.get("DISPLAY"):
        print("needs WINEPREFIX and a display: run through scripts/windows/test.sh",
              file=sys.stderr)
        return 1
    box = Box(options, prefix, OFFERED.get(options.case, "2"))
    try:
        CASES[options.case](box)
    finally:
        box.cleanup()
    print("case %s passed" % options.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
