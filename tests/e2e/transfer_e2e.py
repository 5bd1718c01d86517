#!/usr/bin/env python3
"""End-to-end cases of what the player sees while the launcher fetches (run inside
xvfb-run): the run's progress and file names, the page's DownloadStatus, the speed
limit and pause and resume, read from what the page received and what the host sent.

The sandbox, the launcher and the page's reports are those of launcher_e2e.py; the host
here serves the large files itself: at a set pace, with validators and ranges (so a
cut transfer can be continued), and with a small send buffer, so that what the host
has sent follows what the launcher has taken.

usage: transfer_e2e.py --bin LAUNCHER --bg BG_PNG [--origin ORIGIN] CASE
"""

import argparse
import hashlib
import io
import os
import socket
import sys
import threading
import time
import urllib.parse
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import launcher_e2e as e2e  # noqa: E402

check = e2e.check
KiB = 1024
MiB = 1024 * 1024
ETAG = '"release-2"'
LAST_MODIFIED = "Mon, 04 Jan 2027 10:00:00 GMT"

# The page of these cases: it reports the launcher's calls to /log, defines
# DownloadStatus only when its case asks for it, and navigates to whatever command
# the test hands it through /cmd.
PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>transfer page</title><script>
var CASE = new URLSearchParams(location.search).get('case') || '';
var seq = 0;
function log(ev, v) {
  // Each report names the page's case: the cases' pages are told apart by it.
  try { fetch('/log?ev=' + encodeURIComponent(CASE + ':' + ev) + '&v=' + encodeURIComponent(v || '') +
              '&s=' + (++seq) + '&r=' + Math.random(), {cache: 'no-store'}); } catch (e) {}
}
window.onerror = function (message) { log('error', message); };
function progress(p) { log('progress', p); }
function SetFileName(p) { log('filename', p); }
function DownloadComplete() { log('complete', ''); }
function DownloadFailed(reason) { log('failed', reason); }
if (CASE.indexOf('status') >= 0)
  window.DownloadStatus = function (done, total, rate, left) {
    log('status', [done, total, rate, left].join(' '));
  };
function poll() {
  fetch('/cmd?r=' + Math.random(), {cache: 'no-store'}).then(function (r) {
    return r.text();
  }).then(function (command) {
    if (command) location.href = command;
    setTimeout(poll, 150);
  }, function () { setTimeout(poll, 150); });
}
window.addEventListener('load', function () { log('loaded', CASE); poll(); });
</script></head><body style="background:#234;color:#fff">transfers</body></html>
"""


class TransferHandler(e2e.Handler):
    """The case's page, its commands, and the large files at the host's pace."""

    def page(self):
        return PAGE.encode()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/cmd":
            with self.server.lock:
                command = self.server.commands.pop(0) if self.server.commands else ""
            self.send(command.encode(), "text/plain")
            return
        super().do_GET()

    def resource(self, name):
        body = self.server.tree.get(name)
        if body is not None and name in self.server.paced:
            self.paced(name, body)
        elif body is not None and name.endswith(".zip"):
            self.send(body, "application/zip")
        else:
            super().resource(name)

    def paced(self, name, body):
        server = self.server
        start = 0
        asked = self.headers.get("Range")
        if asked and self.headers.get("If-Range") in (None, ETAG, LAST_MODIFIED):
            start = int(asked.split("=", 1)[1].split("-", 1)[0])
        with server.lock:
            server.asked.append((name, start, asked))
            server.lock.notify_all()
        self.send_response(206 if start else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body) - start))
        if start:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))
        self.send_header("ETag", ETAG)
        self.send_header("Last-Modified", LAST_MODIFIED)
        self.send_header("Accept-Ranges", "bytes")
        self.end_headers()
        self.wfile.flush()
        # A small send buffer: what the host has sent is about what the launcher took.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 16 * KiB)
        step = 8 * KiB
        began = time.monotonic()
        at = start
        try:
            while at < len(body):
                if server.host_rate:
                    due = began + (at - start) / server.host_rate
                    if due > time.monotonic():
                        time.sleep(due - time.monotonic())
                chunk = body[at:at + step]
                self.wfile.write(chunk)
                at += len(chunk)
                with server.lock:
                    server.sent.append((time.monotonic(), name, at))
        except OSError:
            pass  # the launcher ended the transfer (a pause)
        with server.lock:
            server.spans.append((began, time.monotonic()))
        self.close_connection = True


e2e.Handler = TransferHandler  # the server of launcher_e2e answers with this handler


def package_of(files):
    package = io.BytesIO()
    with zipfile.ZipFile(package, "w", zipfile.ZIP_STORED) as archive:
        for name, data in files.items():
            archive.writestr(name, data)
    return package.getvalue()


def tree_of(files, list_version, package_files=None):
    """The resource tree: a manifest whose launchmd5 value is list_version, the launch
    list of files, their single files, and package 1 (package_files, else files)."""
    package = package_of(package_files or files)
    listed = "".join("%s:%s\n" % (name.replace("/", "\\"), hashlib.md5(data).hexdigest())
                     for name, data in files.items())
    manifest = ("mainmini:1\nmainclient:1\nlaunchmd5:%s\nfilesize:%d\ncdn:%s/res/\n"
                % (list_version, len(package) // KiB, e2e.ORIGIN))
    tree = {"version.txt": manifest.encode(), "launchmd5.txt": listed.encode(),
            "vornet_1.zip": package}
    for name, data in files.items():
        tree[name.replace("\\", "/")] = data
    return tree


def prepare(server):
    server.commands = []
    server.asked = []
    server.sent = []
    server.spans = []  # (first, last moment) of each paced answer
    server.paced = set()
    server.host_rate = 0


def command(server, path):
    with server.lock:
        server.commands.append(path)


def events_of(server, kind, page_case):
    """What the page of page_case reported of one kind, in the order it reported it."""
    return server.values(page_case + ":" + kind)


def use_page(box, page_case, extra=""):
    """Points the launcher at the page of page_case (config_plok.ini rewritten)."""
    path = os.path.join(os.path.dirname(box.program), "config_plok.ini")
    text = open(path).read().splitlines()
    lines = [("ServerListPage=%s/page.html?case=%s" % (e2e.ORIGIN, page_case))
             if line.startswith("ServerListPage=") else line for line in text]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n" + extra)


def run_until_complete(server, box, page_case):
    launcher = box.start()
    try:
        server.wait_for(lambda: events_of(server, "complete", page_case), "the run to complete")
        command(server, "/exit")
        code, err = e2e.finish(launcher)
    finally:
        e2e.kill(launcher)
    check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
    check(not events_of(server, "failed", page_case), "the run failed: %r"
          % events_of(server, "failed", page_case))


def rate_between(server, name, since, until):
    """Bytes per second the host sent of name (of every file when None) between two
    moments: the slope of the bytes sent over time (least squares), as the host sends in
    bursts whenever the launcher's receive window opens."""
    with server.lock:
        points, total, done = [], 0, {}
        for t, n, at in server.sent:
            total += at - done.get(n, 0)
            done[n] = at
            if (name is None or n == name) and since <= t <= until:
                points.append((t, total if name is None else at))
    check(len(points) >= 10, "too few sends of %s to measure: %r" % (name, points[:5]))
    mean_t = sum(t for t, _ in points) / len(points)
    mean_at = sum(at for _, at in points) / len(points)
    return (sum((t - mean_t) * (at - mean_at) for t, at in points) /
            sum((t - mean_t) ** 2 for t, _ in points))


# ---- cases -------------------------------------------------------------------------


def case_file_by_file(args, server, box):
    """A first install by package on a page without DownloadStatus, then a file-by-file
    update of a large file from a slowed host on a page with it: the percentage of the
    whole run rises in many steps, the page hears each file's name, and DownloadStatus
    comes about once a second with bytes, rate and time left."""
    prepare(server)
    first = {"stepora.exe": e2e.GAME_SCRIPT, "stepora_Data/big.bin": b"small at first"}
    server.tree = tree_of(first, "1")
    server.package_gate.set()
    use_page(box, "plain-progress")
    run_until_complete(server, box, "plain-progress")
    check(events_of(server, "progress", "plain-progress"), "no progress on the first install")
    check(not events_of(server, "status", "plain-progress"), "DownloadStatus on a page without it")
    check(not events_of(server, "error", "plain-progress"), "script errors: %r"
          % events_of(server, "error", "plain-progress"))

    big = os.urandom(4 * MiB)
    second = {"stepora.exe": e2e.GAME_SCRIPT, "stepora_Data/a.txt": b"a" * 3000,
              "stepora_Data/big.bin": big, "stepora_Data/c.txt": b"c" * 5000}
    server.tree = tree_of(second, "2", package_files=first)
    server.paced = {"stepora_Data/big.bin"}
    server.host_rate = 1 * MiB
    use_page(box, "with-status")
    before = len(server.paths())
    run_until_complete(server, box, "with-status")
    check(not any(p.startswith("/res/vornet_1.zip") for p in server.paths()[before:]),
          "the update fetched the package")
    with open(os.path.join(box.install_dir(), "stepora_Data", "big.bin"), "rb") as f:
        check(f.read() == big, "big.bin not installed as published")

    progress = [int(v) for v in events_of(server, "progress", "with-status")]
    rising = [p for p in progress if p != 100]
    check(rising == sorted(set(rising)), "progress not rising: %r" % progress)
    check(all(2 <= p <= 99 for p in rising), "progress outside 2..99: %r" % progress)
    check(len(rising) >= 5, "progress in too few steps: %r" % progress)
    check(100 in progress and progress.index(100) == len(rising),
          "100 not last, after the run: %r" % progress)
    names = events_of(server, "filename", "with-status")
    check(any(n.endswith("big.bin") for n in names), "no big.bin among the names: %r" % names)
    check(any(n.endswith("c.txt") for n in names) or any(n.endswith("a.txt") for n in names),
          "no small file among the names: %r" % names)

    status = [[int(x) for x in v.split()] for v in events_of(server, "status", "with-status")]
    check(len(status) >= 3, "DownloadStatus called %d times in a 4 s download" % len(status))
    for done, total, rate, left in status:
        check(total == -1 or 0 <= done <= total, "done beyond total: %r" % status)
        check(rate >= -1 and left >= -1, "figures below -1: %r" % status)
    check(any(rate > 100 * KiB for _, _, rate, _ in status), "no rate: %r" % status)
    check(any(left > 0 for _, _, _, left in status), "no time left: %r" % status)
    check(any(total >= len(big) for _, total, _, _ in status), "no total: %r" % status)
    check(not events_of(server, "error", "with-status"), "script errors")


def case_speed_limit(args, server, box):
    """MaxDownloadRate holds the run's transfer to its rate, measured by what the host
    sent; the page's /limit?rate= changes it for the rest of the run."""
    prepare(server)
    files = {"stepora.exe": e2e.GAME_SCRIPT, "stepora_Data/blob.bin": os.urandom(6 * MiB)}
    server.tree = tree_of(files, "1")
    server.paced = {"vornet_1.zip"}
    use_page(box, "limit-status", "MaxDownloadRate=256K\n")
    launcher = box.start()
    try:
        server.wait_for(lambda: server.asked, "the package request")
        time.sleep(8)
        changed = time.monotonic()
        command(server, "/limit?rate=512K")
        server.wait_for(lambda: events_of(server, "complete", "limit-status"),
                        "the run to complete")
        with server.lock:
            ended = server.sent[-1][0]
        command(server, "/exit")
        code, err = e2e.finish(launcher)
    finally:
        e2e.kill(launcher)
    check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
    began = server.sent[0][0]
    # Past the first seconds, in which the connection's buffers fill, and before the last
    # one, in which the host fills them with the end of the package.
    first = rate_between(server, "vornet_1.zip", began + 2, changed)
    second = rate_between(server, "vornet_1.zip", changed + 1.5, ended - 1.5)
    print("host sent %.0f bytes/s under 256K, %.0f under 512K" % (first, second))
    check(abs(first - 256 * KiB) <= 0.1 * 256 * KiB, "%.0f bytes/s under a limit of 256K"
          % first)
    check(abs(second - 512 * KiB) <= 0.1 * 512 * KiB, "%.0f bytes/s under a limit of 512K"
          % second)
    check("page command /limit: at most 524288 bytes per second" in box.log_text(),
          "the limit command is not in the log")
    # A limited transfer still reports as it goes (libcurl itself would not for seconds).
    progress = [int(v) for v in events_of(server, "progress", "limit-status")]
    check(len(set(progress)) >= 20, "progress in too few steps: %r" % progress)
    done = [int(v.split()[0]) for v in events_of(server, "status", "limit-status")]
    check(len(done) >= 8 and done == sorted(done) and len(set(done)) >= 8,
          "bytes done not rising each second: %r" % done)


def case_speed_limit_files(args, server, box):
    """The limit holds for the whole run, across both of its connections: small files
    fetched one by one, every other one on the connection that fetches ahead."""
    prepare(server)
    first = {"stepora.exe": e2e.GAME_SCRIPT}
    server.tree = tree_of(first, "1")
    use_page(box, "files-first")
    run_until_complete(server, box, "files-first")
    files = dict(first)
    for i in range(64):
        files["stepora_Data/f%02d.bin" % i] = os.urandom(48 * KiB)
    server.tree = tree_of(files, "2", package_files=first)
    server.paced = {name for name in files if name.startswith("stepora_Data/")}
    use_page(box, "files-limit", "MaxDownloadRate=256K\n")
    run_until_complete(server, box, "files-limit")
    for name, data in files.items():
        with open(os.path.join(box.install_dir(), name), "rb") as f:
            check(f.read() == data, name + " not installed as published")
    with server.lock:
        began, ended = server.sent[0][0], server.sent[-1][0]
    spans = sorted(server.spans)
    check(any(b[0] < a[1] for a, b in zip(spans, spans[1:])),
          "no two files were fetched at once: the fetch ahead did not run")
    rate = rate_between(server, None, began + 2, ended - 1)
    print("host sent %.0f bytes/s under 256K over both connections" % rate)
    check(abs(rate - 256 * KiB) <= 0.1 * 256 * KiB, "%.0f bytes/s under a limit of 256K" % rate)


def case_pause_resume(args, server, box):
    """/pause ends the transfer and holds the run with what arrived in its part;
    /resume asks the host for the rest from the part's end, and the run completes with
    the package as published."""
    prepare(server)
    files = {"stepora.exe": e2e.GAME_SCRIPT, "stepora_Data/blob.bin": os.urandom(3 * MiB)}
    server.tree = tree_of(files, "1")
    server.paced = {"vornet_1.zip"}
    server.host_rate = 768 * KiB
    # The package in one piece: the requests are counted as one transfer's.
    use_page(box, "pause-status", "PackagePieces=1\n")
    part = os.path.join(box.install_dir(), "vornet.zip.varnoq-part")
    launcher = box.start()
    try:
        server.wait_for(lambda: server.sent and server.sent[-1][2] >= 1 * MiB,
                        "the first MiB of the package")
        command(server, "/pause")
        e2e.wait_until(lambda: "page command /pause" in box.log_text(), "the pause")
        time.sleep(1.5)
        with server.lock:
            sent_at_pause = server.sent[-1][2]
        held = os.path.getsize(part)
        time.sleep(2.5)
        with server.lock:
            sent_later = server.sent[-1][2]
            asked = list(server.asked)
        check(sent_later == sent_at_pause, "the host went on sending during the pause: %d then %d"
              % (sent_at_pause, sent_later))
        check(os.path.getsize(part) == held, "the part changed during the pause")
        check(len(asked) == 1, "asked again during the pause: %r" % asked)
        check(0 < held < len(server.tree["vornet_1.zip"]), "part of %d bytes" % held)
        check(launcher.poll() is None, "the launcher ended")
        command(server, "/resume")
        server.wait_for(lambda: events_of(server, "complete", "pause-status"),
                        "the run to complete")
        command(server, "/exit")
        code, err = e2e.finish(launcher)
    finally:
        e2e.kill(launcher)
    check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
    asked = [(name, start) for name, start, _ in server.asked]
    check(asked == [("vornet_1.zip", 0), ("vornet_1.zip", held)],
          "requests %r, part of %d bytes at the pause" % (asked, held))
    with open(os.path.join(box.install_dir(), "stepora_Data", "blob.bin"), "rb") as f:
        check(f.read() == files["stepora_Data/blob.bin"], "blob.bin not as published")


CASES = {
    "file-by-file": case_file_by_file,
    "speed-limit": case_speed_limit,
    "speed-limit-files": case_speed_limit_files,
    "pause-resume": case_pause_resume,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--bg", required=True)
    parser.add_argument("--origin", default=e2e.ORIGIN)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    origin = urllib.parse.urlsplit(args.origin)
    if origin.scheme != "http" or origin.hostname != e2e.ORIGIN_HOST or origin.path:
        print("skipped: the launcher's operator origin %s is not served here" % args.origin)
        return e2e.SKIP
    e2e.ORIGIN, e2e.ORIGIN_PORT = args.origin, origin.port or 80
    try:
        server = e2e.Server({}, args.case)
    except OSError as error:
        print("port %d is taken (%s): the operator origin is a build setting" %
              (e2e.ORIGIN_PORT, error))
        return e2e.SKIP
    prepare(server)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    box = e2e.Sandbox(args, args.case)
    try:
        CASES[args.case](args, server, box)
    except AssertionError as error:
        print("FAILED %s: %s" % (args.case, error))
        return 1
    finally:
        server.shutdown()
        box.cleanup()
    print("passed %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
