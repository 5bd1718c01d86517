#!/usr/bin/env python3
"""The delta-update rows: a large file changed in small scattered places, fetched by
varnoq-update from a host limited to 100 Mbit/s, beside `casync extract` seeded with the
old file from the same store over HTTP and beside today's whole-file download; a player
several releases behind; a file moved to another folder; the bytes written to disk; and
publishing a large game again after a small change.

Every byte count is what nginx logged as sent ($body_bytes_sent of every answer of the
run, manifest, lists and indexes included). Each side runs once: at full scale a
whole-file run takes minutes at 100 Mbit/s.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import time

# The helpers of the other cases: running a tool, a free port, a player's machine.
from bench import Nginx, Sandbox as Box, check

MiB = 1 << 20
GiB = 1 << 30
RATE = 12_500_000  # 100 Mbit/s in bytes per second, nginx's limit_rate

LISTS = ("version.txt", "launchmd5.txt", "launchsha256.txt", "launchindex.txt")


def log(text):
    print(f"[delta {time.strftime('%H:%M:%S')}] {text}", file=sys.stderr, flush=True)


class Host(Nginx):
    """nginx serving ROOT on 127.0.0.1 with every answer's body bytes logged; the rate
    limit is set by reloading (the setup runs at full speed)."""

    def __init__(self, base, root):
        super().__init__(base, root)
        self.rate = 0
        self.log = os.path.join(self.dir, "access.log")

    def write_config(self):
        user = "user nobody nogroup;\n" if os.getuid() == 0 else ""
        temp = "\n".join(f"  {k}_temp_path {self.dir}/{k};"
                         for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        with open(self.conf, "w") as f:
            f.write(f"""{user}worker_processes 1;
pid {self.pid_file};
error_log {self.dir}/error.log warn;
events {{ worker_connections 512; }}
http {{
  log_format sent '$uri $status $body_bytes_sent';
  access_log {self.log} sent;
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 100000;
{temp}
  server {{
    listen 127.0.0.1:{self.port};
    root {self.root};
    limit_rate {self.rate};
  }}
}}
""")

    def set_rate(self, rate):
        self.rate = rate
        self.write_config()
        check(["nginx", "-p", self.dir, "-c", self.conf, "-e", f"{self.dir}/error.log", "-s",
               "reload"])
        time.sleep(1.0)  # the old worker finishes; new connections get the new rate

    def clear_log(self):
        # nginx appends: a truncated log goes on from its start.
        open(self.log, "w").close()

    def sent(self, exclude_lists=False):
        """Body bytes of every answer since clear_log (without the manifest and the
        lists when exclude_lists)."""
        total = 0
        with open(self.log, errors="replace") as f:
            for line in f:
                parts = line.split()
                if len(parts) < 3 or not parts[-1].isdigit():
                    continue
                if exclude_lists and os.path.basename(parts[0]).startswith(LISTS):
                    continue
                total += int(parts[-1])
        return total


def run_measured(cmd, env=None, out=None):
    """Wall seconds, exit code and bytes written to storage (the kernel's write_bytes of
    /proc/<pid>/io, which wait4 reports as ru_oublock in 512-byte units)."""
    sink = open(out, "ab") if out else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=sink, stderr=sink)
        _, status, usage = os.wait4(proc.pid, 0)
        return time.perf_counter() - start, os.waitstatus_to_exitcode(status), \
            usage.ru_oublock * 512
    finally:
        if out:
            sink.close()


def write_random(path, size, seed):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    rnd = random.Random(seed)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 16 * MiB)
            f.write(rnd.randbytes(n))
            left -= n


def change_scattered(path, places, share, seed):
    """Overwrites share of the file in places runs spread over it."""
    size = os.path.getsize(path)
    run = max(1, int(size * share) // places)
    rnd = random.Random(seed)
    with open(path, "r+b") as f:
        for k in range(places):
            f.seek(k * (size // places) + rnd.randrange(max(1, size // places - run)))
            f.write(rnd.randbytes(run))


def index_chunks(path):
    """The chunk digests (hex) of a casync blob index: a 48-byte header, a 16-byte table
    header, 40-byte items (end offset, SHA-256), a 40-byte tail."""
    with open(path, "rb") as f:
        data = f.read()
    return [data[o + 8:o + 40].hex() for o in range(64, len(data) - 40, 40)]


def listed_index(release_folder, listpath):
    with open(os.path.join(release_folder, "launchindex.txt"), encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\r\n").rsplit(":", 2)
            if len(parts) == 3 and parts[0] == listpath:
                return parts[1]
    return None


def copy_player(src, dst):
    """A copy of a player's machine whose large files are hard links: varnoq-update
    replaces a game file by renaming a new one over it, so the copy it updates never
    changes the kept one, and the case fits on a shared disk. Small files (the
    launcher's records among them, which may be rewritten in place) are copied."""
    def link_or_copy(a, b):
        if os.path.getsize(a) >= MiB:
            os.link(a, b)
        else:
            shutil.copy2(a, b)
    shutil.copytree(src, dst, symlinks=True, copy_function=link_or_copy)


class DeltaBench:
    def __init__(self, args):
        self.bin = args.bin
        self.work = args.work
        self.scale = args.scale
        self.www = os.path.join(self.work, "www")
        os.makedirs(self.www, exist_ok=True)
        self.host = Host(self.work, self.www)
        self.rows = []

    def tool(self, name):
        return os.path.join(self.bin, name)

    def size(self, n):
        return max(1 << 20, int(n * self.scale))

    def row(self, case, measure, value, target, note=""):
        self.rows.append((case, measure, value, target, note))

    def publish(self, game, site, cdn, extra=()):
        start = time.perf_counter()
        check([self.tool("varnoq-publish"), game, site, "--cdn", cdn, *extra],
              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return time.perf_counter() - start

    def serve_release(self, site, release, without_chunks=False):
        """Makes release N live again by its own copy of the manifest."""
        with open(os.path.join(site, "varnoq-releases", str(release), "version.txt")) as f:
            text = f.read()
        if without_chunks:
            text = "".join(l for l in text.splitlines(True)
                           if not l.startswith(("launchindex:", "launchindexsize:")))
        # A new file: the whole-file copy of the site shares the old one's inode.
        with open(os.path.join(site, "version.txt.new"), "w") as f:
            f.write(text)
        os.replace(os.path.join(site, "version.txt.new"), os.path.join(site, "version.txt"))

    def update(self, box, what):
        self.host.clear_log()
        wall, code, written = run_measured([self.tool("varnoq-update"), "--config", box.config],
                                           env=box.env, out=os.path.join(box.root, "run.log"))
        sent = self.host.sent()
        log(f"  {what}: {wall:.1f} s, exit {code}, {sent} bytes sent, {written} bytes written")
        if code != 0:
            raise RuntimeError(f"{what}: varnoq-update exit {code}; see {box.root}/run.log")
        return wall, sent, written

    # --- the cases ------------------------------------------------------------------

    def case_delta(self):
        big_size = self.size(GiB)
        moved_size = self.size(64 * MiB)
        game = os.path.join(self.work, "game")
        big = os.path.join(game, "stepora_Data", "big.assets")
        asset = os.path.join(game, "stepora_Data", "old", "moved.assets")
        log(f"delta: a {big_size} byte file and a {moved_size} byte one, five releases")
        write_random(big, big_size, 1)
        write_random(asset, moved_size, 2)
        site = os.path.join(self.www, "delta")
        cdn = self.host.url + "delta/"
        self.publish(game, site, cdn)
        # The player on release 1, installed at full speed and kept as it was.
        box = Box(os.path.join(self.work, "player"), cdn)
        self.update(box, "setup: release 1 installed")
        pristine = os.path.join(self.work, "player-1")
        copy_player(box.root, pristine)
        # casync's seed: release 1's file as the player has it.
        seed = os.path.join(pristine, "d", "tovr", "stepora_Data", "big.assets")

        def next_release(number):
            self.publish(game, site, cdn)
            # Updates from one release to another never need an earlier package; only
            # the last one is kept (the next publish copies its entries), for room.
            folder = os.path.join(site, "varnoq-releases", str(number - 1))
            for name in os.listdir(folder):
                if name.startswith("vornet_") and name.endswith(".zip"):
                    os.remove(os.path.join(folder, name))
            if number - 1 in (1, 3):  # never served again: players update to 2, 4 and 5
                os.remove(os.path.join(folder, "stepora_Data", "big.assets"))

        for release in (2, 3, 4):  # three changes of 1 % each, in 100 places
            change_scattered(big, 100, 0.01, release)
            next_release(release)
        moved = os.path.join(game, "stepora_Data", "new", "moved.assets")
        os.makedirs(os.path.dirname(moved))
        os.rename(asset, moved)
        next_release(5)  # the file moved
        whole = os.path.join(self.www, "whole")
        check(["cp", "-al", site, whole])

        def fresh():
            shutil.rmtree(box.root)
            copy_player(pristine, box.root)

        self.host.set_rate(RATE)
        big_rel = "stepora_Data\\big.assets"

        # 1 % changed: ours, casync seeded with the old file, the whole-file download.
        self.serve_release(site, 2)
        fresh()
        ours_time, ours_sent, ours_written = self.update(box, "ours, release 1 to 2")
        index2 = listed_index(os.path.join(site, "varnoq-releases", "2"), big_rel)
        out = os.path.join(self.work, "casync-out")
        self.host.clear_log()
        start = time.perf_counter()
        check(["casync", "extract", "--store=" + cdn + "store/",
               "--seed=" + seed, cdn + f"index/{index2}.caibx", out],
              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        casync_time = time.perf_counter() - start
        casync_sent = self.host.sent()
        os.remove(out)
        log(f"  casync extract with seed: {casync_time:.1f} s, {casync_sent} bytes sent")
        fresh()
        box_whole = Box(box.root, self.host.url + "whole/")
        self.serve_release(whole, 2, without_chunks=True)
        whole_time, whole_sent, _ = self.update(box_whole, "whole-file download, release 1 to 2")
        case = f"{big_size >> 20} MiB file, 1 % changed in 100 places, 100 Mbit/s"
        self.row(case, "bytes fetched / file size", ours_sent / big_size, 0.03)
        self.row(case, "bytes fetched: ours / casync extract with seed",
                 ours_sent / max(1, casync_sent), 1.0)
        self.row(case, "time: ours / casync extract with seed", ours_time / casync_time, 0.5)
        self.row(case, "time: ours / whole-file download (no indexes)", ours_time / whole_time,
                 0.1)
        self.row("same", "bytes written to disk / size of the changed file",
                 ours_written / big_size, 1.1)

        # Three releases behind.
        fresh()
        self.serve_release(site, 4)
        _, behind_sent, _ = self.update(box, "ours, release 1 to 4")
        index1 = listed_index(os.path.join(site, "varnoq-releases", "1"), big_rel)
        index4 = listed_index(os.path.join(site, "varnoq-releases", "4"), big_rel)
        have = set(index_chunks(os.path.join(site, "index", index1 + ".caibx")))
        lacking = set(index_chunks(os.path.join(site, "index", index4 + ".caibx"))) - have
        lacking_bytes = sum(os.path.getsize(os.path.join(site, "store", c[:4], c + ".cacnk"))
                            for c in lacking)
        self.row("release 1 to 4 directly (three changes)",
                 "bytes fetched / compressed chunks release 1 lacks",
                 behind_sent / max(1, lacking_bytes), 1.2)

        # The moved file, from release 4 (the state the last run left) to 5.
        self.serve_release(site, 5)
        self.host.clear_log()
        wall, code, _ = run_measured([self.tool("varnoq-update"), "--config", box.config],
                                     env=box.env, out=os.path.join(box.root, "run.log"))
        if code != 0:
            raise RuntimeError(f"release 4 to 5: exit {code}; see {box.root}/run.log")
        moved_sent = self.host.sent(exclude_lists=True)
        log(f"  ours, release 4 to 5 (moved): {wall:.1f} s, {moved_sent} bytes besides the lists")
        self.row(f"a {moved_size >> 20} MiB file moved to another folder",
                 "bytes fetched for it / its size", moved_sent / moved_size, 0.01)
        # Room for the next cases: at full size this case holds about 15 GB.
        for path in () if os.environ.get("DELTA_KEEP") else (site, whole, box.root, pristine, game):
            shutil.rmtree(path, ignore_errors=True)

    def case_publish(self):
        total = self.size(GiB)
        count = 64
        game = os.path.join(self.work, "game-publish")
        log(f"publish: {total} bytes in {count} files")
        rnd = random.Random(7)
        each = total // count
        for i in range(count):
            path = os.path.join(game, "stepora_Data", f"d{i % 4}", f"f{i:02d}.assets")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                # Half random, half text-like: packages shrink as real games' do.
                for block in range(0, each, 4096):
                    n = min(4096, each - block)
                    f.write(rnd.randbytes(n) if (block // 4096) % 2 == 0
                            else (b"lorem ipsum dolor %d " % rnd.randrange(1000) * 200)[:n])
        site = os.path.join(self.work, "site-publish")
        os.sync()
        first = self.publish(game, site, "http://cdn.example/game/")
        change_scattered(os.path.join(game, "stepora_Data", "d0", "f00.assets"), 100, 0.64, 9)
        os.sync()
        again = self.publish(game, site, "http://cdn.example/game/")
        log(f"  first publish {first:.1f} s, again after 1 % changed {again:.1f} s")
        self.row(f"publish again after 1 % of a {total >> 20} MiB game changed",
                 "time / first publish", again / first, 0.2)

    def case_full_install(self):
        """A player without the game: today's package against the same files rebuilt
        from the chunk store by casync extract (eight at once), over loopback at full
        speed. For the choice of full-install path: no target."""
        game = os.path.join(self.work, "game-publish")
        site = os.path.join(self.www, "full")
        cdn = self.host.url + "full/"
        self.publish(game, site, cdn)
        self.host.set_rate(0)
        box = Box(os.path.join(self.work, "player-full"), cdn)
        package_time, package_sent, _ = self.update(box, "full install from the package")
        release = os.path.join(site, "varnoq-releases", "1")
        jobs = []
        with open(os.path.join(release, "launchindex.txt"), encoding="utf-8") as f:
            for line in f:
                parts = line.rstrip("\r\n").rsplit(":", 2)
                if len(parts) == 3:
                    out = os.path.join(self.work, "chunks-out", parts[0].replace("\\", "/"))
                    os.makedirs(os.path.dirname(out), exist_ok=True)
                    jobs.append(["casync", "extract", "--store=" + cdn + "store/",
                                 cdn + f"index/{parts[1]}.caibx", out])
        self.host.clear_log()
        start = time.perf_counter()
        running = []
        for job in jobs:
            while len(running) >= 8:
                running.pop(0).wait()
            running.append(subprocess.Popen(job, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        codes = [p.wait() for p in running]
        chunks_time = time.perf_counter() - start
        chunks_sent = self.host.sent()
        if any(codes):
            raise RuntimeError("casync extract failed in the full-install case")
        log(f"  full install: package {package_time:.1f} s, {package_sent} bytes; chunks "
            f"(casync, 8 at once) {chunks_time:.1f} s, {chunks_sent} bytes")
        case = "full install, loopback, game of the publish case"
        self.row(case, "time: package / chunks (casync extract, 8 at once)",
                 package_time / chunks_time, None)
        self.row(case, "bytes: package / chunks", package_sent / max(1, chunks_sent), None)

    def table(self):
        lines = [f"{'case':<52} {'measure':<52} {'ratio':>7} {'target':>8}  met"]
        for case, measure, value, target, note in self.rows:
            if target is None:
                met, bound = "-", "none"
            else:
                met, bound = ("yes" if value <= target else "NO"), "<= " + str(target)
            lines.append(f"{case:<52} {measure:<52} {value:7.3f} {bound:>8}  {met}"
                         + (f"  {note}" if note else ""))
        return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bin", required=True, help="folder holding varnoq-update, -publish")
    parser.add_argument("--work", required=True, help="an empty temporary folder")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="data size factor (1 = 1 GiB; smaller for a quick run)")
    parser.add_argument("--cases", default="delta",
                        help="runs when the list names delta (as bench/run.sh passes it)")
    args, _ = parser.parse_known_args()
    if "delta" not in args.cases.split(","):
        return 0
    for tool in ("nginx", "casync"):
        if not shutil.which(tool):
            print(f"delta bench: {tool} is missing (make deps)", file=sys.stderr)
            return 1
    # Stopped (Ctrl-C or SIGTERM from run.sh's caller): the host stops with the script.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    os.makedirs(args.work, exist_ok=True)
    os.chmod(args.work, 0o755)
    bench = DeltaBench(args)
    bench.host.start()
    failed = False
    try:
        for case in (bench.case_delta, bench.case_publish, bench.case_full_install):
            try:
                case()
            except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
                log(f"{case.__name__}: {error}")
                failed = True
    finally:
        bench.host.stop()
    print()
    print(bench.table())
    if args.scale != 1:
        print(f"data scaled by {args.scale}: the sizes in the case names are the scaled ones")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
