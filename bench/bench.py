#!/usr/bin/env python3
"""The benchmark cases: varnoq-update against the tools an operator would use instead,
on the same data, served by nginx on 127.0.0.1. Called by bench/run.sh, which builds
the programs first; see bench/README.md for how to read the table it prints."""

import argparse
import hashlib
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import launcher_bench

MiB = 1 << 20
GiB = 1 << 30


def log(text):
    print(f"[bench {time.strftime('%H:%M:%S')}] {text}", file=sys.stderr, flush=True)


class Run:
    """One finished process: wall seconds, peak resident KiB, exit code."""

    def __init__(self, wall, rss_kib, code):
        self.wall, self.rss_kib, self.code = wall, rss_kib, code


GNU_TIME = "/usr/bin/time"


def timed(cmd, env=None, cwd=None, out=None):
    """Runs cmd and measures it from outside: wall clock around spawn and reap, and the
    kernel's peak resident size of the process (and of its children it waited for).

    The peak comes from GNU time, which starts the program itself: a process started
    straight from this script inherits, at its exec, the script's own peak as its
    starting peak (the kernel keeps the larger one), so after a case that held much in
    this script every program would seem as large."""
    sink = open(out, "ab") if out else subprocess.DEVNULL
    peak_file = None
    if os.access(GNU_TIME, os.X_OK):
        fd, peak_file = tempfile.mkstemp(prefix="bench-peak-")
        os.close(fd)
        cmd = [GNU_TIME, "-q", "-f", "%M", "-o", peak_file] + list(cmd)
    try:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=sink, stderr=sink)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        rss_kib = usage.ru_maxrss
        if peak_file:
            with open(peak_file) as f:
                text = f.read().split()
            rss_kib = int(text[-1]) if text and text[-1].isdigit() else rss_kib
        return Run(wall, rss_kib, proc.returncode)
    finally:
        if out:
            sink.close()
        if peak_file:
            os.remove(peak_file)


def check(cmd, **kw):
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, **kw)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nginx:
    """nginx serving ROOT on an ephemeral port of 127.0.0.1; its configuration, pid file
    and logs live in BASE/nginx."""

    def __init__(self, base, root):
        self.dir = os.path.join(base, "nginx")
        self.root = root
        os.makedirs(self.dir, exist_ok=True)
        self.conf = os.path.join(self.dir, "nginx.conf")
        self.pid_file = os.path.join(self.dir, "nginx.pid")
        self.port = None
        self.url = None

    def config_text(self, log_formats, servers):
        """The configuration of every host of the bench (one worker, sendfile, keep-alive,
        no access log unless a location asks for one), with the given log formats and
        server blocks."""
        # Started by root (as in CI), the workers run as an unprivileged user.
        user = "user nobody nogroup;\n" if os.getuid() == 0 else ""
        temp = "\n".join(f"  {k}_temp_path {self.dir}/{k};"
                         for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        return f"""{user}worker_processes 1;
pid {self.pid_file};
error_log {self.dir}/error.log warn;
events {{ worker_connections 1024; }}
http {{
  access_log off;
{log_formats}
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
{temp}
{servers}
}}
"""

    def write_config(self):
        with open(self.conf, "w") as f:
            f.write(self.config_text("  log_format sent '$uri $status $body_bytes_sent';", f"""\
  server {{
    listen 127.0.0.1:{self.port};
    root {self.root};
    # The resume case: slow enough to stop a download at half, and every answer's body
    # bytes logged so the next start's fetch can be counted.
    location /resume/ {{
      limit_rate 48m;
      access_log {self.dir}/resume.log sent;
    }}
  }}"""))

    def check_reachable(self):
        """nginx's workers run as nobody under root: every folder above the site must let
        others through."""
        if os.getuid() != 0:
            return
        path = os.path.abspath(self.root)
        while True:
            if not os.stat(path).st_mode & 0o001:
                raise RuntimeError(f"{path} is closed to other users, so nginx's workers "
                                   "cannot serve from it; set TMPDIR to a folder such as /tmp")
            parent = os.path.dirname(path)
            if parent == path:
                return
            path = parent

    def start(self):
        self.check_reachable()
        # The port is free when chosen; another program may take it before nginx binds.
        for attempt in range(3):
            self.port = free_port()
            self.url = f"http://127.0.0.1:{self.port}/"
            self.write_config()
            started = subprocess.run(["nginx", "-p", self.dir, "-c", self.conf,
                                      "-e", f"{self.dir}/error.log"], stdin=subprocess.DEVNULL)
            if started.returncode == 0:
                break
        else:
            raise RuntimeError("nginx did not start; see " + self.dir)
        for _ in range(100):
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("nginx does not answer; see " + self.dir)

    def stop(self):
        try:
            with open(self.pid_file) as f:
                pid = int(f.read().strip())
        except (OSError, ValueError):
            return
        try:
            os.kill(pid, signal.SIGQUIT)
        except ProcessLookupError:
            return
        for _ in range(100):
            if not os.path.exists(self.pid_file):
                return
            time.sleep(0.05)


class Sandbox:
    """A user of varnoq-update: home, temporary folder, registry store and drive D."""

    def __init__(self, root, host_url, release_key=None):
        self.root = root
        for sub in ("home", "tmp", "registry", "d"):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        self.config = os.path.join(root, "config_plok.ini")
        with open(self.config, "w") as f:
            f.write(f"ResourceHost={host_url}\nVersionFileName=version.txt\nPath=tovr\n")
            if release_key:
                f.write(f"ReleaseKey={release_key}\n")
        self.install = os.path.join(root, "d", "tovr")
        self.env = dict(os.environ,
                        HOME=os.path.join(root, "home"),
                        TMP=os.path.join(root, "tmp"),
                        VARNOQ_DRIVES=f"D={root}/d:fixed:100G",
                        VARNOQ_REGISTRY=os.path.join(root, "registry"),
                        VARNOQ_MESSAGEBOX="ok")
        self.env.pop("XDG_CONFIG_HOME", None)
        self.env.pop("XDG_CACHE_HOME", None)


def reset_tree(src, dst):
    shutil.rmtree(dst, ignore_errors=True)
    check(["cp", "-a", src, dst])


def md5sum_list(launch_list, out):
    """The launch list ("a\\b.bin:md5" lines) in md5sum's own format."""
    with open(launch_list, encoding="latin-1") as f, open(out, "w", encoding="latin-1") as o:
        for line in f:
            line = line.rstrip("\r\n")
            path, sep, md5 = line.partition(":")
            if sep:
                o.write(f"{md5}  {path.replace(chr(92), '/')}\n")


class Bench:
    def __init__(self, args):
        self.bin = args.bin
        self.gen = args.gen
        self.work = args.work
        # Many small files go to a memory-backed folder where there is one: deleting
        # them from a disk that discards freed blocks one file at a time took minutes.
        self.small_work = args.small_work or args.work
        self.reps = args.reps
        self.www = os.path.join(self.work, "www")
        os.makedirs(self.www, exist_ok=True)
        self.nginx = Nginx(self.work, self.www)
        self.rows = []
        self.scale = args.scale
        self.launcher = args.launcher
        self.launcher_bg = args.bg
        self.launcher_site = args.site
        self.launcher_results = None

    def tool(self, name):
        return os.path.join(self.bin, name)

    def size(self, n):
        return max(1, int(n * self.scale))

    # --- data -------------------------------------------------------------------

    def game(self, name, count, total, lo, hi, seed=1, root=None):
        game = os.path.join(root or self.work, "games", name)
        check([self.gen, game, "stepora_Data", str(count), str(total), str(lo), str(hi), str(seed)],
              stdout=subprocess.DEVNULL)
        return game

    def publish(self, game, case, full, level=None, root=None, sign=None):
        """Publishes into www/CASE, or into ROOT/site-CASE linked from there."""
        site = os.path.join(self.www, case)
        if root:
            if not os.path.islink(site):
                os.symlink(os.path.join(root, "site-" + case), site)
            site = os.path.join(root, "site-" + case)
        cmd = [self.tool("varnoq-publish"), game, site, "--cdn", self.nginx.url + case + "/"]
        if full:
            cmd.append("--full")
        if level is not None:
            cmd += ["--level", str(level)]
        if sign:
            cmd += ["--sign", sign]
        start = time.perf_counter()
        check(cmd, stdout=subprocess.DEVNULL)
        log(f"  published {case} in {time.perf_counter() - start:.1f} s")
        return site

    @staticmethod
    def release(site):
        """The folder of the release the site's manifest names (lists, package, files)
        and its path below the site's URL."""
        with open(os.path.join(site, "version.txt"), encoding="latin-1") as f:
            number = [l.split(":", 1)[1].strip() for l in f if l.startswith("release:")][0]
        return os.path.join(site, "varnoq-releases", number), f"varnoq-releases/{number}/"

    def update(self, box, out=None):
        return timed([self.tool("varnoq-update"), "--config", box.config], env=box.env, out=out)

    def install(self, box, what):
        out = os.path.join(box.root, "setup.log")
        run = self.update(box, out)
        if run.code != 0:
            with open(out, errors="replace") as f:
                tail = f.readlines()[-15:]
            raise RuntimeError(f"installing {what} failed (exit {run.code}):\n" + "".join(tail))

    def drop(self, *paths):
        for p in paths:
            shutil.rmtree(p, ignore_errors=True)

    @staticmethod
    def clean_setup(pristine):
        """A set-up install's own log and the engine's logs go, so a timed run's are its own."""
        os.remove(os.path.join(pristine, "setup.log"))
        for name in os.listdir(os.path.join(pristine, "tmp")):
            if name.startswith("tovr_log_"):
                os.remove(os.path.join(pristine, "tmp", name))

    def url_list(self, site, base_url, urls, pairs=None):
        """Every listed file's URL in the release the site names: a curl config (-K) of
        url/output pairs, and optionally "path url" lines for xargs."""
        folder, below = self.release(site)
        with open(os.path.join(folder, "launchmd5.txt"), encoding="latin-1") as f, \
                open(urls, "w") as u, open(pairs or os.devnull, "w") as p:
            for line in f:
                path, sep, md5 = line.rstrip("\r\n").partition(":")
                if not sep:
                    continue
                rel = path.replace("\\", "/")
                url = f"{base_url}{below}{rel}?v={md5}"
                u.write(f'url = "{url}"\noutput = "{rel}"\n')
                p.write(f"{rel} {url}\n")
        return urls

    @staticmethod
    def expect_single_downloads(box_dir, count, run):
        """The engine logs one "Downloading" line per queued file it fetches; a run that
        fetched the whole package instead, or fewer files, is not the per-file case."""
        fetched = 0
        for name in os.listdir(os.path.join(box_dir, "tmp")):
            if name.startswith("tovr_log_"):
                with open(os.path.join(box_dir, "tmp", name), errors="replace") as f:
                    fetched += sum(1 for line in f if " Downloading " in line)
        if fetched != count:
            run.code = run.code or 99
            log(f"  ours fetched {fetched} single files, not {count}")
        return run

    # --- measuring ----------------------------------------------------------------

    def pairs(self, ours, peer, reps=None):
        """ours() and peer() each return a Run; called in turn, ours first."""
        a, b = [], []
        for i in range(reps or self.reps):
            a.append(ours())
            b.append(peer())
            log(f"  run {i + 1}: ours {a[-1].wall:.3f} s (exit {a[-1].code}), "
                f"peer {b[-1].wall:.3f} s (exit {b[-1].code})")
        return a, b

    def rounds(self, ours, peers):
        """ours() and each peer in peers (name -> callable) return a Run; each round runs
        ours, then every peer, in turn. Answers ours' runs and a dict of the peers' runs."""
        a, b = [], {name: [] for name in peers}
        for i in range(self.reps):
            a.append(ours())
            line = f"  run {i + 1}: ours {a[-1].wall:.3f} s (exit {a[-1].code})"
            for name, peer in peers.items():
                b[name].append(peer())
                line += f", {name} {b[name][-1].wall:.3f} s (exit {b[name][-1].code})"
            log(line)
        return a, b

    def row(self, case, peer_name, ours, peer, target, note=""):
        self.rows.append(dict(case=case, peer_name=peer_name, ours=ours, peer=peer, target=target,
                              note=note))

    # --- cases ----------------------------------------------------------------------

    def case_full_install(self):
        log("full install: generating and publishing 512 MiB in 2000 files")
        game = self.game("full", self.size(2000), self.size(512 * MiB), 1024, 16 * MiB)
        site = self.publish(game, "full", full=True)
        listing = os.path.join(self.work, "full.md5")
        folder, below = self.release(site)
        md5sum_list(os.path.join(folder, "launchmd5.txt"), listing)
        zip_url = self.nginx.url + "full/" + below + "vornet_1.zip"
        box_dir = os.path.join(self.work, "full-ours")
        peer_dir = os.path.join(self.work, "full-peer")

        def ours():
            self.drop(box_dir)
            box = Sandbox(box_dir, self.nginx.url + "full/")
            return self.update(box)

        def peer():
            self.drop(peer_dir)
            os.makedirs(peer_dir)
            return timed(["sh", "-c", f"curl -s -o pkg.zip '{zip_url}' && unzip -qo pkg.zip && "
                          f"md5sum --quiet -c '{listing}'"], cwd=peer_dir)

        # The limit: fetching and unpacking the package with nothing checked, the work
        # no installer can leave out.
        def limit():
            self.drop(peer_dir)
            os.makedirs(peer_dir)
            return timed(["sh", "-c", f"curl -s -o pkg.zip '{zip_url}' && unzip -qo pkg.zip"],
                         cwd=peer_dir)

        # The peer again with its files put on stable storage, as ours does before it
        # commits (one sync of the file system): what the durability costs either side.
        def peer_synced():
            self.drop(peer_dir)
            os.makedirs(peer_dir)
            return timed(["sh", "-c", f"curl -s -o pkg.zip '{zip_url}' && unzip -qo pkg.zip && "
                          f"md5sum --quiet -c '{listing}' && sync -f ."], cwd=peer_dir)

        a, b = self.rounds(ours, {"peer": peer, "limit": limit, "synced": peer_synced})
        self.row("full install (512 MiB, 2000 files)", "curl + unzip + md5sum -c", a, b["peer"],
                 0.6)
        self.row("full install (512 MiB, 2000 files)", "limit: curl + unzip, no check", a,
                 b["limit"], None)
        self.row("full install (512 MiB, 2000 files)", "curl + unzip + md5sum -c + sync -f", a,
                 b["synced"], None)
        self.drop(box_dir, peer_dir, game, site)

    def case_signed_full_install(self):
        log("signed full install: the full-install game, published signed and unsigned")
        game = self.game("signed", self.size(2000), self.size(512 * MiB), 1024, 16 * MiB)
        key_file = os.path.join(self.work, "release.pem")
        if os.path.exists(key_file):
            os.remove(key_file)
        made = subprocess.run([self.tool("varnoq-publish"), "--new-key", key_file],
                              check=True, capture_output=True, text=True)
        release_key = made.stdout.strip()
        signed_site = self.publish(game, "signed", full=True, sign=key_file)
        plain_site = self.publish(game, "unsigned", full=True)
        box_dir = os.path.join(self.work, "signed-ours")
        peer_dir = os.path.join(self.work, "unsigned-ours")

        def ours():
            self.drop(box_dir)
            return self.update(Sandbox(box_dir, self.nginx.url + "signed/", release_key))

        def peer():
            self.drop(peer_dir)
            return self.update(Sandbox(peer_dir, self.nginx.url + "unsigned/"))

        a, b = self.pairs(ours, peer)
        self.row("full install, signed (512 MiB, 2000 files)", "the same install unsigned", a, b,
                 1.1)
        self.drop(box_dir, peer_dir, game, signed_site, plain_site)

    def case_per_file(self):
        log("per-file update: 2000 small files, installed, then all changed")
        count = self.size(2000)
        root = self.small_work
        game = self.game("small", count, 0, 1024, 64 * 1024, seed=1, root=root)
        site = self.publish(game, "small", full=True, root=root)
        pristine = os.path.join(root, "small-pristine")
        box = Sandbox(pristine, self.nginx.url + "small/")
        self.install(box, "the small-file game")
        self.clean_setup(pristine)
        self.game("small", count, 0, 1024, 64 * 1024, seed=2, root=root)
        self.publish(game, "small", full=False, root=root)
        self.drop(game)

        urls = os.path.join(self.work, "small.urls")
        pairs = os.path.join(self.work, "small.pairs")
        self.url_list(site, self.nginx.url + "small/", urls, pairs)

        box_dir = os.path.join(root, "small-ours")
        peer_dir = os.path.join(root, "small-peer")

        def ours():
            reset_tree(pristine, box_dir)
            box = Sandbox(box_dir, self.nginx.url + "small/")
            return self.expect_single_downloads(box_dir, count, self.update(box))

        def peer_tree():
            reset_tree(os.path.join(pristine, "d", "tovr"), peer_dir)

        def peer_each():
            peer_tree()
            return timed(["xargs", "-a", pairs, "-n", "2", "curl", "-s", "-o"], cwd=peer_dir)

        def peer_keepalive():
            peer_tree()
            return timed(["curl", "-s", "-K", urls], cwd=peer_dir)

        # The same curl made to open a new connection per file shows what keeping the
        # connection saves (the engine keeps it).
        def peer_fresh():
            peer_tree()
            return timed(["curl", "-s", "-H", "Connection: close", "-K", urls], cwd=peer_dir)

        # Ours is measured once per round against both peers. The process-per-file peer
        # takes about a minute a run, so it runs one round fewer (its ratio is far
        # from its target either way).
        a, each, keep, fresh = [], [], [], []
        for i in range(self.reps):
            a.append(ours())
            keep.append(peer_keepalive())
            fresh.append(peer_fresh())
            line = (f"  run {i + 1}: ours {a[-1].wall:.3f} s (exit {a[-1].code}), "
                    f"keep-alive curl {keep[-1].wall:.3f} s (exit {keep[-1].code}), "
                    f"curl without keep-alive {fresh[-1].wall:.3f} s (exit {fresh[-1].code})")
            if i < max(1, self.reps - 1):
                each.append(peer_each())
                line += f", curl per file {each[-1].wall:.3f} s (exit {each[-1].code})"
            log(line)
        self.row("per-file update (2000 x 1-64 KiB)", "one curl process per file", a, each, 0.5)
        self.row("per-file update (2000 x 1-64 KiB)", "one curl, all URLs, keep-alive", a, keep,
                 1.0)
        self.row("per-file update (2000 x 1-64 KiB)", "one curl, all URLs, new connection each",
                 a, fresh, None)
        self.drop(box_dir, peer_dir, pristine, site)

    def case_nothing_changed(self):
        log("nothing changed: 20000 listed files, installed and current")
        root = self.small_work
        game = self.game("many", self.size(20000), 0, 256, 16 * 1024, root=root)
        site = self.publish(game, "many", full=True, root=root)
        self.drop(game)
        box = Sandbox(os.path.join(root, "many-ours"), self.nginx.url + "many/")
        self.install(box, "the 20000-file game")
        names = os.path.join(self.work, "many.names")
        with open(os.path.join(self.release(site)[0], "launchmd5.txt"), encoding="latin-1") as f, \
                open(names, "w", encoding="latin-1") as o:
            for line in f:
                path, sep, _ = line.rstrip("\r\n").partition(":")
                if sep:
                    o.write(path.replace("\\", "/") + "\n")
        manifest = self.nginx.url + "many/version.txt"

        def ours():
            return self.update(box)

        def peer():
            return timed(["sh", "-c", f"xargs -a '{names}' stat >/dev/null && "
                          f"curl -s -o /dev/null '{manifest}'"], cwd=box.install)

        # The limits: looking at every listed file once, and reading every byte of them
        # (ours checks their digests for its exit code).
        def limit_stat():
            return timed(["sh", "-c", f"xargs -a '{names}' stat >/dev/null"], cwd=box.install)

        def limit_cat():
            return timed(["sh", "-c", f"xargs -a '{names}' cat >/dev/null"], cwd=box.install)

        a, b = self.rounds(ours, {"peer": peer, "stat": limit_stat, "cat": limit_cat})
        self.row("nothing changed (20000 files)", "xargs stat + curl of the manifest", a,
                 b["peer"], 0.8)
        self.row("nothing changed (20000 files)", "limit: xargs stat", a, b["stat"], None)
        self.row("nothing changed (20000 files)", "limit: xargs cat (every byte read)", a,
                 b["cat"], None)
        self.drop(box.root, site)

    def case_verification(self):
        log("verification: 1 GiB in 2000 files, installed")
        game = self.game("verify", self.size(2000), self.size(1 * GiB), 1024, 16 * MiB)
        site = self.publish(game, "verify", full=True)
        box = Sandbox(os.path.join(self.work, "verify-ours"), self.nginx.url + "verify/")
        self.install(box, "the 1 GiB game")
        listing = os.path.join(self.work, "verify.md5")
        md5sum_list(os.path.join(self.release(site)[0], "launchmd5.txt"), listing)

        # A run with nothing to fetch: the engine opens each listed file, reads the
        # manifest, and the tool then checks the MD5 of every listed file, which is
        # the same check the engine makes after a fetch. That check is the run's cost.
        def ours():
            return self.update(box)

        def peer():
            return timed(["md5sum", "--quiet", "-c", listing], cwd=box.install)

        names = os.path.join(self.work, "verify.names")
        with open(listing, encoding="latin-1") as f, open(names, "w", encoding="latin-1") as o:
            for line in f:
                o.write(line.rstrip("\n").split("  ", 1)[1] + "\n")

        # The limits: reading the same bytes, and reading them through OpenSSL's MD5.
        def limit_cat():
            return timed(["sh", "-c", f"xargs -a '{names}' cat >/dev/null"], cwd=box.install)

        def limit_openssl():
            return timed(["sh", "-c", f"xargs -a '{names}' openssl dgst -md5 >/dev/null"],
                         cwd=box.install)

        a, b = self.rounds(ours, {"peer": peer, "cat": limit_cat, "openssl": limit_openssl})
        self.row("verification (1 GiB, 2000 files)", "md5sum -c", a, b["peer"], 1.0)
        self.row("verification (1 GiB, 2000 files)", "limit: xargs cat", a, b["cat"], None)
        self.row("verification (1 GiB, 2000 files)", "limit: xargs openssl dgst -md5", a,
                 b["openssl"], None)
        self.drop(box.root, game, site)

    def case_resume(self):
        """A package download killed when half of it has arrived; the next start must
        fetch only the rest. nginx sends this case's files at a limited rate, so that the
        kill lands near the half, and logs each answer's body bytes."""
        log("resume: a 256 MiB package, killed at half, then the next start")
        game = self.game("resume", self.size(500), self.size(256 * MiB), 1024, 8 * MiB)
        site = self.publish(game, "resume", full=True, level=0)
        self.drop(game)
        package = os.path.join(self.release(site)[0], "vornet_1.zip")
        size = os.path.getsize(package)
        sent_log = os.path.join(self.nginx.dir, "resume.log")
        runs, rows = [], []
        for i in range(self.reps):
            box_dir = os.path.join(self.work, "resume-ours")
            self.drop(box_dir)
            box = Sandbox(box_dir, self.nginx.url + "resume/")
            part = os.path.join(box.install, "vornet.zip.varnoq-part")
            proc = subprocess.Popen([self.tool("varnoq-update"), "--config", box.config],
                                    env=box.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            while proc.poll() is None:
                if os.path.exists(part) and os.path.getsize(part) >= size // 2:
                    proc.kill()
                    break
                time.sleep(0.005)
            proc.wait()
            kept = os.path.getsize(part) if os.path.exists(part) else 0
            before = os.path.getsize(sent_log) if os.path.exists(sent_log) else 0
            run = self.update(box)
            fetched = 0
            with open(sent_log) as f:
                f.seek(before)
                for line in f:
                    uri, _, sent = line.split()
                    if uri.endswith(".zip"):
                        fetched += int(sent)
            runs.append(run)
            rows.append((fetched / size, (size - kept) / size))
            log(f"  run {i + 1}: kept {kept / size:.3f} of the package at the kill; the next "
                f"start fetched {fetched / size:.3f} of it, exit {run.code}")
        self.rows.append(dict(case="resume (256 MiB package killed at half, next start)",
                              peer_name="what was missing at the kill (the limit)", ours=runs,
                              fractions=rows, target=0.55))
        self.drop(box_dir, site)

    def case_memory(self):
        log("memory: installing a 2 GiB package")
        game = self.game("big", self.size(2000), self.size(2 * GiB), 1024, 64 * MiB)
        # Stored, not deflated: the package is then 2 GiB itself, and publishing and
        # installing it take half the time (inflating holds only a 32 KiB window).
        site = self.publish(game, "big", full=True, level=0)
        self.drop(game)
        box_dir = os.path.join(self.work, "big-ours")
        runs = []
        for _ in range(1):
            self.drop(box_dir)
            box = Sandbox(box_dir, self.nginx.url + "big/")
            runs.append(self.update(box))
            log(f"  run: {runs[-1].wall:.3f} s, peak {runs[-1].rss_kib / 1024:.1f} MiB, "
                f"exit {runs[-1].code}")
        self.rows.append(dict(case="memory (install of a 2 GiB package)", peer_name="-",
                              ours=runs, peer=None, target=40, memory=True))
        self.drop(box_dir, site)

    def case_large_list(self):
        """A launch list of 2,000,000 lines, as the largest real games have: the listed
        files are 2,000,000 distinct empty files (so that the case costs the list and the
        per-file work of a real install, not the disk: each file is a file of its own that
        the check opens, reads and records, as a real game's are), the saved list and the
        published list differ in ten entries, and the run fetches those ten, checks every
        listed file and commits."""
        lines = self.size(2_000_000)
        log(f"large list: {lines} listed files")
        root = self.small_work
        game = self.game("listbig", 10, 0, 1024, 4096, root=root)
        site = self.publish(game, "listbig", full=True, root=root)
        self.drop(game)
        pristine = os.path.join(root, "listbig-pristine")
        box = Sandbox(pristine, self.nginx.url + "listbig/")
        self.install(box, "the small game of the large-list case")
        install = box.install
        empty_md5 = "d41d8cd98f00b204e9800998ecf8427e"
        folder = self.release(site)[0]
        with open(os.path.join(folder, "launchmd5.txt"), encoding="latin-1") as f:
            real = [line.rstrip("\r\n") for line in f if ":" in line]
        saved, published = list(real), list(real)
        changed = set(range(0, lines, max(1, lines // 10)))
        for i in range(lines - len(real)):
            folder, name = f"d{i // 1000:04d}", f"f{i:07d}.bin"
            rel = f"stepora_Data\\L\\{folder}\\{name}"
            target = os.path.join(install, "stepora_Data", "L", folder)
            if i % 1000 == 0:
                os.makedirs(target, exist_ok=True)
            os.close(os.open(os.path.join(target, name), os.O_WRONLY | os.O_CREAT | os.O_EXCL))
            saved.append(f"{rel}:{empty_md5}")
            if i in changed:
                content = f"changed {i}\n".encode()
                path = os.path.join(self.release(site)[0], "stepora_Data", "L", folder, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as o:
                    o.write(content)
                published.append(f"{rel}:{hashlib.md5(content).hexdigest()}")
            else:
                published.append(f"{rel}:{empty_md5}")
        with open(os.path.join(install, "launchmd5.txt"), "w", encoding="latin-1") as o:
            o.write("\n".join(saved) + "\n")
        manifest = os.path.join(site, "version.txt")
        with open(manifest, encoding="latin-1") as f:
            kept = [l for l in f.read().splitlines() if not l.startswith("launchmd5:")]

        list_folder = self.release(site)[0]

        def serve_list(entries):
            text = ("\n".join(entries) + "\n").encode("latin-1")
            with open(os.path.join(list_folder, "launchmd5.txt"), "wb") as o:
                o.write(text)
            with open(manifest, "w", encoding="latin-1") as o:
                o.write("\n".join(kept + ["launchmd5:" + hashlib.md5(text).hexdigest()]) + "\n")

        for name in ("launchmd5.txt", "version.txt"):
            shutil.copy(os.path.join(install, name), os.path.join(root, "listbig-" + name))
        # The saved list above is written by hand, so the installation lacks the per-file
        # record a real one has (every file would be hashed at the start): one untimed run
        # against the saved list itself writes it, and each timed run starts from it.
        serve_list(saved)
        primed = self.update(box)
        if primed.code != 0:
            raise RuntimeError("the large list's priming run failed")
        kept_names = ["launchmd5.txt", "version.txt"]
        if os.path.exists(os.path.join(install, "varnoq-files.txt")):  # an older build: none
            shutil.copy(os.path.join(install, "varnoq-files.txt"),
                        os.path.join(root, "listbig-varnoq-files.txt"))
            kept_names.append("varnoq-files.txt")
        serve_list(published)
        changed_paths = [os.path.join(install, "stepora_Data", "L", f"d{i // 1000:04d}",
                                      f"f{i:07d}.bin") for i in sorted(changed)]

        def ours():
            for name in kept_names:
                shutil.copy(os.path.join(root, "listbig-" + name), os.path.join(install, name))
            for path in changed_paths:
                if os.path.exists(path):
                    os.remove(path)
                os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL))
            return self.update(box)

        runs = []
        for i in range(self.reps):
            runs.append(ours())
            log(f"  run {i + 1}: {runs[-1].wall:.3f} s, peak {runs[-1].rss_kib / 1024:.1f} MiB, "
                f"exit {runs[-1].code}")
        self.rows.append(dict(case=f"large list ({lines} lines, 10 changed)", peer_name="-",
                              ours=runs, peer=None, target=200, seconds=10.0, memory=True))
        self.drop(pristine, site)

    def case_launcher(self):
        """The windowed launcher started as a player starts it: time to its window and to
        its page, memory at idle, CPU while it installs a 2 GiB package."""
        if not self.launcher or not os.path.exists(self.launcher):
            raise RuntimeError("the launcher was not built (bench/run.sh builds it)")
        log("launcher: a small installed game for the starts, a 2 GiB package to install")
        game = self.game("lsmall", 20, self.size(4 * MiB), 1024, 1 * MiB)
        site = self.publish(game, "lsmall", full=True)
        self.drop(game)
        pristine = os.path.join(self.work, "lsmall-pristine")
        self.install(Sandbox(pristine, self.nginx.url + "lsmall/"), "the launcher's small game")
        big = self.game("lbig", self.size(2000), self.size(2 * GiB), 1024, 64 * MiB)
        big_site = self.publish(big, "lbig", full=True, level=0)
        self.drop(big)
        case = launcher_bench.LauncherCase(self, self.launcher, self.launcher_bg,
                                           self.launcher_site)
        self.launcher_results = case.run(self.nginx.url + "lsmall/", pristine,
                                         self.nginx.url + "lbig/", max(5, self.reps))
        self.drop(pristine, site, big_site)

    def log(self, text):
        log(text)

    # --- report ------------------------------------------------------------------

    def table(self):
        head = ("case", "peer", "ours s", "peer s", "ours/peer", "target", "result",
                "ours peak RSS")
        lines = []
        for r in self.rows:
            if "error" in r:
                lines.append((r["case"], "-", "-", "-", "-", "-", "FAILED", "-"))
                continue
            ours = r["ours"]
            failed = any(x.code != 0 for x in ours)
            rss = max(x.rss_kib for x in ours) / 1024
            om = statistics.median(x.wall for x in ours)
            if "round_trips" in r:
                trips = statistics.median(r["round_trips"])
                target, verdict = "-", "-"
                if r["target"] is not None:
                    target = f"<= {r['target']}"
                    verdict = "pass" if trips <= r["target"] else "MISS"
                lines.append((r["case"], r["peer_name"], f"{trips:.1f} round trips", "-",
                              f"{trips:.1f}", target, "FAILED" if failed else verdict,
                              f"{rss:.1f} MiB"))
                continue
            if "fractions" in r:
                fetched = statistics.median(f for f, _ in r["fractions"])
                limit = statistics.median(m for _, m in r["fractions"])
                verdict = "FAILED" if failed else ("pass" if fetched <= r["target"] else "MISS")
                lines.append((r["case"], r["peer_name"], f"{fetched:.3f} of it", f"{limit:.3f}",
                              f"{fetched:.3f}", f"<= {r['target']}", verdict, f"{rss:.1f} MiB"))
                continue
            if r.get("memory"):
                seconds = r.get("seconds")
                fast = seconds is None or om <= seconds
                verdict = "pass" if rss <= r["target"] and fast and not failed else "MISS"
                if failed:
                    verdict = "FAILED"
                target = f"<= {r['target']} MiB" + (f", <= {seconds:g} s" if seconds else "")
                lines.append((r["case"], "-", f"{om:.2f}", "-", "-", target, verdict,
                              f"{rss:.1f} MiB"))
                continue
            peer = r["peer"]
            failed = failed or any(x.code != 0 for x in peer)
            pm = statistics.median(x.wall for x in peer)
            ratio = om / pm if pm > 0 else float("inf")
            if r["target"] is None:  # for comparison only
                verdict, target = ("FAILED" if failed else "-"), "-"
            else:
                verdict = "FAILED" if failed else ("pass" if ratio <= r["target"] else "MISS")
                target = f"<= {r['target']}"
            lines.append((r["case"], r["peer_name"], f"{om:.2f}", f"{pm:.2f}", f"{ratio:.2f}",
                          target, verdict, f"{rss:.1f} MiB"))
        widths = [max(len(str(x[i])) for x in [head] + lines) for i in range(len(head))]
        fmt = lambda row: "| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |"
        out = [fmt(head), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
        out += [fmt(x) for x in lines]
        return "\n".join(out), any(x[6] == "FAILED" for x in lines)


CASES = ("full", "signed", "perfile", "unchanged", "verify", "resume", "memory", "list",
         "launcher", "line-perfile", "line-full", "line-unchanged", "line-signed")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bin", required=True, help="folder holding varnoq-update, -publish")
    parser.add_argument("--gen", required=True, help="the bench-gen program")
    parser.add_argument("--work", required=True, help="an empty temporary folder")
    parser.add_argument("--small-work", help="an empty temporary folder for the cases of many "
                        "small files (default: --work)")
    parser.add_argument("--launcher", help="the windowed launcher (varnoq-downloader)")
    parser.add_argument("--bg", help="the launcher's background picture")
    parser.add_argument("--site", help="the operator page's folder (demo/site)")
    parser.add_argument("--reps", type=int, default=3, help="runs of each side per case")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="data size factor (1 = the stated sizes; smaller for a trial)")
    parser.add_argument("--cases", default=",".join(CASES),
                        help="comma-separated subset of " + ",".join(CASES) + ",delta")
    parser.add_argument("--rtts", default="30,100",
                        help="round trips of the emulated line in ms, comma-separated")
    parser.add_argument("--line-reps", type=int,
                        help="runs of each side per real-line case (default: --reps)")
    parser.add_argument("--line-script", help="the line's set-up (bench/realline.sh)")
    parser.add_argument("--line-prefix", default="vqb",
                        help="name prefix of the line's network namespaces")
    parser.add_argument("--line-state", help="folder of the line's PIDs (default: in --work)")
    args = parser.parse_args()

    if args.reps < 1 or args.scale <= 0 or (args.line_reps is not None and args.line_reps < 1):
        parser.error("--reps and --line-reps must be 1 or more and --scale above 0")
    try:
        rtts = [int(x) for x in args.rtts.split(",")]
    except ValueError:
        parser.error("--rtts takes whole milliseconds, such as 30,100")
    # "delta" names the rows of delta_bench.py, which run.sh runs after these.
    names = [name for name in args.cases.split(",") if name != "delta"]
    for name in names:
        if name not in CASES:
            parser.error(f"unknown case {name}; the cases are " + ",".join(CASES))
    # The real-line cases use this file's helpers by the module's name, also when it runs
    # as a script.
    sys.modules.setdefault("bench", sys.modules[__name__])
    import realline

    bench = Bench(args)
    bench.nginx.start()
    started = time.time()
    line = realline.LineCases(
        bench, args.line_script or os.path.join(os.path.dirname(__file__), "realline.sh"),
        args.line_prefix, args.line_state or os.path.join(args.work, "line-state"), rtts,
        args.line_reps or args.reps)
    cases = {"full": bench.case_full_install, "signed": bench.case_signed_full_install,
             "perfile": bench.case_per_file,
             "unchanged": bench.case_nothing_changed, "verify": bench.case_verification,
             "resume": bench.case_resume, "memory": bench.case_memory,
             "list": bench.case_large_list, "launcher": bench.case_launcher,
             "line-perfile": line.case_per_file, "line-full": line.case_full_install,
             "line-unchanged": line.case_nothing_changed,
             "line-signed": line.case_signed_first_install}
    try:
        for name in names:
            try:
                cases[name]()
            except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
                # One broken case does not hide the others' figures.
                log(f"{name}: {error}")
                bench.rows.append(dict(case=name, error=str(error)))
    finally:
        line.down()
        bench.nginx.stop()
    table, failed = bench.table()
    print()
    if bench.rows:
        print(table)
        print()
    if bench.launcher_results:
        print(launcher_bench.table(bench.launcher_results))
        print()
    with open("/proc/cpuinfo") as f:
        model = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "?")
    load = os.getloadavg()
    if line.measured:
        measured = "; ".join(f"set {rtt} ms: measured {min(ms):.1f}-{max(ms):.1f} ms"
                             for rtt, ms in sorted(line.measured.items()))
        print(f"line round trips (TCP handshake, median of 7 before each case): {measured}")
        print("line's server TCP: " + ", ".join(f"{k} = {v}" for k, v in line.tcp.items()))
    if args.scale != 1:
        print(f"data scaled by {args.scale}: the sizes in the case names do not hold")
    reps = f"{args.reps} runs per side"
    if line.measured and line.reps != args.reps:
        reps += f" ({line.reps} on the line)"
    print(f"{os.cpu_count()} cores, {model}; {reps}, medians; "
          f"load average {load[0]:.2f} at the end; {time.time() - started:.0f} s; "
          f"{time.strftime('%Y-%m-%d')}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
