"""The real-line cases: varnoq-update and its peers on the client side of an emulated line
(two network namespaces joined through a vde switch and wirefilter, built and removed by
realline.sh), nginx on the server side over HTTP/1.1 and over TLS with HTTP/2 (a test CA
made here), at each round trip asked for. See bench/README.md, "The real line"."""

import os
import shutil
import statistics
import subprocess
import time

import bench as B

SERVER_IP = "10.213.0.1"


class Line:
    """The namespaces and the vde processes of realline.sh, named by PREFIX, their PIDs in
    STATE. Everything it starts lives at most BOUND seconds."""

    def __init__(self, script, prefix, state, bound):
        self.script = script
        self.env = dict(os.environ, VQL_PREFIX=prefix, VQL_STATE=state, VQL_BOUND=str(bound))
        self.server_ns, self.client_ns = prefix + "-srv", prefix + "-cli"
        self.is_up = False

    def _do(self, *args):
        subprocess.run([self.script, *args], env=self.env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)

    def up(self):
        self.is_up = True  # down() removes what a failed start left
        self._do("up")

    def delay(self, rtt_ms):
        self._do("delay", str(rtt_ms // 2))

    def direct(self):
        self._do("direct")

    def down(self):
        if self.is_up:
            self.is_up = False
            self._do("down")

    def client(self, cmd):
        return ["ip", "netns", "exec", self.client_ns] + list(cmd)

    def server(self, cmd):
        return ["ip", "netns", "exec", self.server_ns] + list(cmd)


class LineNginx(B.Nginx):
    """nginx in the server namespace: plain HTTP on port 80, TLS with HTTP/2 on 443. The
    signed first install's folder logs each request's time, so its round trips can be
    read from the host's side."""

    def __init__(self, base, root, line, cert, key):
        super().__init__(base, root)
        self.dir = os.path.join(base, "nginx-line")
        os.makedirs(self.dir, exist_ok=True)
        self.conf = os.path.join(self.dir, "nginx.conf")
        self.pid_file = os.path.join(self.dir, "nginx.pid")
        self.line, self.cert, self.key = line, cert, key
        self.url = f"http://{SERVER_IP}/"
        self.tls_url = f"https://{SERVER_IP}/"
        self.timing_log = os.path.join(self.dir, "timing.log")

    def write_config(self):
        timing = f"""\
    location /lsigned/ {{
      access_log {self.timing_log} timing;
    }}"""
        with open(self.conf, "w") as f:
            f.write(self.config_text(
                "  log_format timing '$msec $request_time $connection $request_uri $status';",
                f"""\
  server {{
    listen {SERVER_IP}:80;
    root {self.root};
{timing}
  }}
  server {{
    listen {SERVER_IP}:443 ssl http2;
    ssl_certificate {self.cert};
    ssl_certificate_key {self.key};
    ssl_protocols TLSv1.2 TLSv1.3;
    root {self.root};
{timing}
  }}"""))

    def start(self):
        self.check_reachable()
        self.write_config()
        B.check(self.line.server(["nginx", "-p", self.dir, "-c", self.conf,
                                  "-e", f"{self.dir}/error.log"]))
        for _ in range(100):
            probe = subprocess.run(self.line.client(["curl", "-s", "-o", "/dev/null", self.url]),
                                   stdin=subprocess.DEVNULL)
            if probe.returncode == 0:
                return
            time.sleep(0.05)
        raise RuntimeError("nginx on the line does not answer; see " + self.dir)


def make_test_ca(folder):
    """A CA of the bench's own and a certificate for the server's address signed by it."""
    os.makedirs(folder, exist_ok=True)
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("host.key", "host.csr", "host.pem"))
    ext = os.path.join(folder, "host.ext")
    with open(ext, "w") as f:
        f.write(f"subjectAltName=IP:{SERVER_IP}\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    B.check(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
             "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Varnoq bench CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
    B.check(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", key, "-out", csr, "-subj", f"/CN={SERVER_IP}"], **quiet)
    B.check(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
             "-out", cert, "-days", "2", "-extfile", ext], **quiet)
    for name in os.listdir(folder):
        os.chmod(os.path.join(folder, name), 0o644)
    return ca, cert, key


# The system's CA bundle, which the engine's libcurl reads; ours' runs over TLS see it with
# the bench's CA added (a mount namespace of that run's own), as on a machine that trusts
# the operator's CA.
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


class LineCases:
    def __init__(self, bench, script, prefix, state, rtts, reps):
        self.b = bench
        self.rtts = rtts
        self.reps = reps
        self.line = Line(script, prefix, state, bound=4 * 3600)
        self.nginx = None
        self.www = os.path.join(bench.work, "www-line")
        self.measured = {}  # set RTT -> measured RTTs (ms)
        self.tcp = None

    # --- the line ----------------------------------------------------------------------

    def ensure_up(self):
        if self.nginx:
            return
        self.line.up()
        os.makedirs(self.www, exist_ok=True)
        with open(os.path.join(self.www, "ping.txt"), "w") as f:
            f.write("ping\n")
        tls = os.path.join(self.b.work, "line-tls")
        self.ca, cert, key = make_test_ca(tls)
        self.bundle = os.path.join(tls, "bundle.pem")
        with open(self.bundle, "wb") as o:
            for path in (SYSTEM_BUNDLE, self.ca):
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        o.write(f.read())
        self.nginx = LineNginx(self.b.work, self.www, self.line, cert, key)
        self.nginx.start()
        self.tcp = self.server_tcp_settings()

    def down(self):
        if self.nginx:
            self.nginx.stop()
            self.nginx = None
        self.line.down()

    def server_tcp_settings(self):
        def sysctl(name):
            out = subprocess.run(self.line.server(["sysctl", "-n", name]), capture_output=True,
                                 text=True)
            return out.stdout.strip().replace("\t", " ") or "?"
        return {name: sysctl(name) for name in (
            "net.ipv4.tcp_congestion_control", "net.ipv4.tcp_wmem", "net.ipv4.tcp_rmem",
            "net.core.wmem_max")}

    def set_rtt(self, rtt):
        self.line.delay(rtt)
        ms = self.measure_rtt()
        self.measured.setdefault(rtt, []).append(ms)
        B.log(f"  line at {rtt} ms: measured round trip {ms:.1f} ms")
        return ms

    def measure_rtt(self):
        """The TCP handshake's time (one round trip) to the server, median of seven."""
        times = []
        for _ in range(7):
            out = subprocess.run(self.line.client(
                ["curl", "-s", "-o", "/dev/null", "-w", "%{time_connect}", self.nginx.url +
                 "ping.txt"]), capture_output=True, text=True, stdin=subprocess.DEVNULL)
            try:
                times.append(float(out.stdout) * 1000)
            except ValueError:
                pass
        if not times:
            raise RuntimeError("the line's server does not answer")
        return statistics.median(times)

    # --- the two sides -------------------------------------------------------------------

    def box(self, folder, case, tls=False, release_key=None):
        url = (self.nginx.tls_url if tls else self.nginx.url) + case + "/"
        return B.Sandbox(folder, url, release_key)

    def update(self, box, tls=False, out=None):
        cmd = [self.b.tool("varnoq-update"), "--config", box.config]
        if tls:
            cmd = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                   f"mount --bind '{self.bundle}' '{SYSTEM_BUNDLE}' && exec \"$@\"", "sh"] + cmd
        return B.timed(self.line.client(cmd), env=box.env, out=out)

    def install(self, box, what, tls=False):
        out = os.path.join(box.root, "setup.log")
        run = self.update(box, tls, out)
        if run.code != 0:
            with open(out, errors="replace") as f:
                tail = f.readlines()[-15:]
            raise RuntimeError(f"installing {what} failed (exit {run.code}):\n" + "".join(tail))

    def peer(self, cmd, cwd=None):
        return B.timed(self.line.client(cmd), cwd=cwd)

    def publish(self, game, case, full, tls=False, root=None, sign=None):
        """Publishes into www-line/CASE (or ROOT/site-CASE linked from there) for the line's
        host, over TLS or not."""
        site = os.path.join(self.www, case)
        if root:
            if not os.path.islink(site):
                os.symlink(os.path.join(root, "site-" + case), site)
            site = os.path.join(root, "site-" + case)
        url = (self.nginx.tls_url if tls else self.nginx.url) + case + "/"
        cmd = [self.b.tool("varnoq-publish"), game, site, "--cdn", url]
        if full:
            cmd.append("--full")
        if sign:
            cmd += ["--sign", sign]
        B.check(cmd, stdout=subprocess.DEVNULL)
        return site

    def rounds(self, sides, once=()):
        """Each round runs every side (name -> callable returning a Run) in turn; the sides
        named in ONCE only in the first round."""
        runs = {name: [] for name in sides}
        for i in range(self.reps):
            line = f"  run {i + 1}:"
            for name, side in sides.items():
                if i > 0 and name in once:
                    continue
                runs[name].append(side())
                line += f" {name} {runs[name][-1].wall:.3f} s (exit {runs[name][-1].code}),"
            B.log(line.rstrip(","))
        return runs

    @staticmethod
    def target(rtt, value):
        # The targets hold at a round trip of 100 ms; other round trips are shown beside them.
        return value if rtt == 100 else None

    # --- cases ---------------------------------------------------------------------------

    def case_per_file(self):
        self.ensure_up()
        self.line.direct()
        B.log("line, per-file update: 2000 small files over HTTP/1.1 and over HTTPS/HTTP/2")
        count = self.b.size(2000)
        root = self.b.small_work
        game = self.b.game("lsmallf", count, 0, 1024, 64 * 1024, seed=1, root=root)
        sites = {tls: self.publish(game, "lsmall" + ("-tls" if tls else ""), True, tls, root)
                 for tls in (False, True)}
        pristine = {}
        for tls in (False, True):
            pristine[tls] = os.path.join(root, "lsmall-pristine" + ("-tls" if tls else ""))
            box = self.box(pristine[tls], "lsmall" + ("-tls" if tls else ""), tls)
            self.install(box, "the small-file game on the line", tls)
            self.b.clean_setup(pristine[tls])
        self.b.game("lsmallf", count, 0, 1024, 64 * 1024, seed=2, root=root)
        for tls in (False, True):
            self.publish(game, "lsmall" + ("-tls" if tls else ""), False, tls, root)
        self.b.drop(game)
        lists = {tls: self.b.url_list(sites[tls], (self.nginx.tls_url if tls else self.nginx.url)
                                      + "lsmall" + ("-tls" if tls else "") + "/",
                                      os.path.join(self.b.work, f"lsmall-{tls}.urls"))
                 for tls in (False, True)}
        box_dir = os.path.join(root, "lsmall-ours")
        peer_dir = os.path.join(root, "lsmall-peer")

        def ours(tls):
            def run():
                B.reset_tree(pristine[tls], box_dir)
                box = self.box(box_dir, "lsmall" + ("-tls" if tls else ""), tls)
                result = self.update(box, tls)
                self.b.expect_single_downloads(box_dir, count, result)
                return result
            return run

        def peer(tls, *options):
            def run():
                B.reset_tree(os.path.join(pristine[tls], "d", "tovr"), peer_dir)
                extra = ["--cacert", self.ca] if tls else []
                return self.peer(["curl", "-s", *options, *extra, "-K", lists[tls]], cwd=peer_dir)
            return run

        for rtt in self.rtts:
            self.set_rtt(rtt)
            runs = self.rounds({
                "ours": ours(False),
                "curl --parallel 8": peer(False, "--http1.1", "--parallel", "--parallel-max", "8"),
                "curl kept connection": peer(False, "--http1.1"),
                "ours TLS": ours(True),
                "curl --http2 --parallel": peer(True, "--http2", "--parallel"),
            }, once=("curl kept connection",))  # one request per round trip: minutes
            name = f"line {rtt} ms: per-file update (2000 x 1-64 KiB)"
            self.b.row(name + ", HTTP/1.1", "curl --parallel --parallel-max 8 (HTTP/1.1)",
                       runs["ours"], runs["curl --parallel 8"], self.target(rtt, 1.0))
            self.b.row(name + ", HTTP/1.1", "curl, one kept connection", runs["ours"],
                       runs["curl kept connection"], None)
            self.b.row(name + ", HTTPS", "curl --http2 --parallel (one connection)",
                       runs["ours TLS"], runs["curl --http2 --parallel"], self.target(rtt, 1.2))
        self.line.direct()
        self.b.drop(box_dir, peer_dir, pristine[False], pristine[True], *sites.values())

    def case_full_install(self):
        self.ensure_up()
        B.log("line, full install: 512 MiB in 2000 files")
        game = self.b.game("lfull", self.b.size(2000), self.b.size(512 * B.MiB), 1024, 16 * B.MiB)
        site = self.publish(game, "lfull", True)
        self.b.drop(game)
        listing = os.path.join(self.b.work, "lfull.md5")
        folder, below = self.b.release(site)
        B.md5sum_list(os.path.join(folder, "launchmd5.txt"), listing)
        zip_url = self.nginx.url + "lfull/" + below + "vornet_1.zip"
        box_dir = os.path.join(self.b.work, "lfull-ours")
        peer_dir = os.path.join(self.b.work, "lfull-peer")

        def ours():
            self.b.drop(box_dir)
            return self.update(self.box(box_dir, "lfull"))

        def peer(fetch):
            def run():
                self.b.drop(peer_dir)
                os.makedirs(peer_dir)
                return self.peer(["sh", "-c", f"{fetch} && unzip -qo pkg.zip && "
                                  f"md5sum --quiet -c '{listing}'"], cwd=peer_dir)
            return run

        aria = (f"aria2c -q -x8 -s8 --file-allocation=none --allow-overwrite=true "
                f"--auto-file-renaming=false -o pkg.zip '{zip_url}'")
        curl = f"curl -s -o pkg.zip '{zip_url}'"
        for rtt in self.rtts:
            self.set_rtt(rtt)
            runs = self.rounds({"ours": ours, "aria2c": peer(aria), "curl": peer(curl)})
            name = f"line {rtt} ms: full install (512 MiB, 2000 files)"
            self.b.row(name, "aria2c -x8 -s8 + unzip + md5sum -c", runs["ours"], runs["aria2c"],
                       self.target(rtt, 0.7))
            self.b.row(name, "curl (one connection) + unzip + md5sum -c", runs["ours"],
                       runs["curl"], None)
        self.line.direct()
        self.b.drop(box_dir, peer_dir, site)

    def case_nothing_changed(self):
        self.ensure_up()
        self.line.direct()
        B.log("line, nothing changed: 20000 listed files, installed and current")
        root = self.b.small_work
        game = self.b.game("lmany", self.b.size(20000), 0, 256, 16 * 1024, root=root)
        site = self.publish(game, "lmany", True, root=root)
        self.b.drop(game)
        box = self.box(os.path.join(root, "lmany-ours"), "lmany")
        self.install(box, "the 20000-file game on the line")
        manifest = self.nginx.url + "lmany/version.txt"
        for rtt in self.rtts:
            self.set_rtt(rtt)
            runs = self.rounds({
                "ours": lambda: self.update(box),
                "curl": lambda: self.peer(["curl", "-s", "-o", "/dev/null", manifest])})
            self.b.row(f"line {rtt} ms: nothing changed (20000 files)",
                       "curl of the manifest alone", runs["ours"], runs["curl"],
                       self.target(rtt, 1.1))
        self.line.direct()
        self.b.drop(box.root, site)

    def case_signed_first_install(self):
        """Round trips, read from the host's log, from the first connection's start to
        the first request for game data (the package, a single file or a chunk): the TCP
        handshake counts one, then the time from the first request's arrival to that
        request's arrival in measured round trips."""
        self.ensure_up()
        self.line.direct()
        B.log("line, signed first install: round trips before the first game data")
        game = self.b.game("lsigned", self.b.size(200), self.b.size(8 * B.MiB), 1024, 256 * 1024)
        key_file = os.path.join(self.b.work, "line-release.pem")
        if os.path.exists(key_file):
            os.remove(key_file)
        made = subprocess.run([self.b.tool("varnoq-publish"), "--new-key", key_file], check=True,
                              capture_output=True, text=True)
        site = self.publish(game, "lsigned", True, sign=key_file)
        self.b.drop(game)
        box_dir = os.path.join(self.b.work, "lsigned-ours")
        for rtt in self.rtts:
            measured = self.set_rtt(rtt)
            runs, trips = [], []
            for i in range(self.reps):
                self.b.drop(box_dir)
                before = os.path.getsize(self.nginx.timing_log) \
                    if os.path.exists(self.nginx.timing_log) else 0
                runs.append(self.update(self.box(box_dir, "lsigned", release_key=made.stdout
                                                 .strip())))
                time.sleep(0.2)  # nginx writes the log line once the answer is sent
                count, first = self.round_trips(before, measured)
                trips.append(count)
                B.log(f"  run {i + 1}: {count:.2f} round trips to the first game data "
                      f"({first}), exit {runs[-1].code}")
            self.b.rows.append(dict(case=f"line {rtt} ms: signed first install",
                                    peer_name="round trips to the first game data (host's log)",
                                    ours=runs, round_trips=trips, target=3 if rtt == 100 else None))
        self.line.direct()
        self.b.drop(box_dir, site)

    def round_trips(self, offset, rtt_ms):
        requests = []
        with open(self.nginx.timing_log) as f:
            f.seek(offset)
            for entry in f:
                msec, took, _, uri, _ = entry.split()
                requests.append((float(msec) - float(took), uri))
        requests.sort()
        if not requests:
            return float("inf"), "no request"
        start = requests[0][0]
        for arrived, uri in requests:
            name = uri.split("?")[0].rsplit("/", 1)[-1]
            if self.is_game_data(uri, name):
                return 1 + (arrived - start) * 1000 / rtt_ms, name
        return float("inf"), "no game data"

    @staticmethod
    def is_game_data(uri, name):
        # The manifest, its signature, the key statement and the lists are not game data.
        if name.startswith(("version.txt", "varnoq-keys", "launch")) or name.endswith(
                (".sig", ".caibx")):
            return False
        return ("/varnoq-releases/" in uri or "/chunks/" in uri or
                name.endswith((".zip", ".cacnk")))
