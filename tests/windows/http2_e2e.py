#!/usr/bin/env python3
"""The libcurl of the Windows programs speaks HTTP/2: it reports HTTP2 among its features
with the nghttp2 it carries and Schannel as its TLS, and carries Schannel's ALPN code (the
offer of h2, then http/1.1, on Windows 8.1 and later). Under Wine it fetches a file from
nginx over TLS trusting a test CA made here (and refuses the host under another CA), and
over HTTP/2 by prior knowledge, which runs its nghttp2 framing. This curl leaves ALPN off
under Wine (it asks ntdll for wine_get_version), so the TLS fetch here agrees on HTTP/1.1;
were ALPN offered, it must agree on HTTP/2 with this nginx.

Windows only: it runs CurlProbe.exe. The CA file lies in the Wine prefix's C: (the test
prefix maps no other drive); nginx, its certificate and its site live in a temporary
folder, removed at the end with nginx stopped.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL: " + text)


def probe(wine, exe, *args):
    result = subprocess.run([wine, exe, *args], capture_output=True, timeout=240)
    out = result.stdout.decode("utf-8", "replace").replace("\r", "")
    fields = dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)
    return result.returncode, fields, out + result.stderr.decode("utf-8", "replace")


def make_ca(folder):
    """A test CA and a certificate for 127.0.0.1 signed by it."""
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("host.key", "host.csr", "host.pem"))
    ext = os.path.join(folder, "host.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    quiet = dict(check=True, capture_output=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key,
                    "-out", ca, "-days", "2", "-subj", "/CN=Varnoq test CA",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                    "-subj", "/CN=127.0.0.1"], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key,
                    "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", ext], **quiet)
    return ca, key, cert


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_nginx(folder, key, cert, site):
    """nginx on three ports of 127.0.0.1: TLS offering HTTP/2 and HTTP/1.1, TLS with
    HTTP/1.1 alone, and HTTP/2 without TLS."""
    user = "user nobody nogroup;\n" if os.getuid() == 0 else ""
    temp = "\n".join(f"  {k}_temp_path {folder}/{k};"
                     for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    for _ in range(3):
        h2, h1, h2c = free_port(), free_port(), free_port()
        with open(os.path.join(folder, "nginx.conf"), "w") as f:
            f.write(f"""{user}worker_processes 1;
pid {folder}/nginx.pid;
error_log {folder}/error.log warn;
events {{ worker_connections 64; }}
http {{
  access_log {folder}/access.log;
{temp}
  ssl_certificate {cert};
  ssl_certificate_key {key};
  ssl_protocols TLSv1.2 TLSv1.3;
  server {{ listen 127.0.0.1:{h2} ssl http2; root {site}; }}
  server {{ listen 127.0.0.1:{h1} ssl; root {site}; }}
  server {{ listen 127.0.0.1:{h2c} http2; root {site}; }}
}}
""")
        started = subprocess.run(["nginx", "-p", folder, "-c", os.path.join(folder, "nginx.conf"),
                                  "-e", os.path.join(folder, "error.log")],
                                 stdin=subprocess.DEVNULL, capture_output=True)
        if started.returncode == 0:
            break
    else:
        raise RuntimeError("nginx did not start: " + started.stderr.decode(errors="replace"))
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", h2), timeout=1).close()
            return h2, h1, h2c
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nginx does not answer")


def stop_nginx(folder):
    try:
        with open(os.path.join(folder, "nginx.pid")) as f:
            pid = int(f.read().strip())
        os.kill(pid, signal.SIGQUIT)
    except (OSError, ValueError):
        return
    for _ in range(100):
        if not os.path.exists(os.path.join(folder, "nginx.pid")):
            return
        time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--probe", required=True, help="CurlProbe.exe")
    parser.add_argument("--drive-c", required=True, help="C: of the Wine prefix")
    args = parser.parse_args()
    wine = shutil.which("wine")

    code, fields, out = probe(wine, args.probe)
    check(code == 0, f"CurlProbe.exe failed ({code}):\n{out}")
    check(fields.get("http2") == "yes", f"libcurl does not report HTTP2:\n{out}")
    check(fields.get("nghttp2", "none") != "none", f"libcurl names no nghttp2:\n{out}")
    check("schannel" in fields.get("ssl", "").lower(), f"libcurl's TLS is not Schannel:\n{out}")
    # Schannel's ALPN code asks for Wine's marker before it offers: the name is in the
    # program only when that code was built in.
    with open(args.probe, "rb") as f:
        check(b"wine_get_version" in f.read(), "libcurl was built without Schannel's ALPN")

    # nginx's workers run as nobody when the test runs as root: a folder under /tmp.
    folder = tempfile.mkdtemp(prefix="varnoq-h2-")
    os.chmod(folder, 0o755)
    ca_copy = os.path.join(args.drive_c, "varnoq-h2-ca-%d.pem" % os.getpid())
    try:
        site = os.path.join(folder, "site")
        os.makedirs(site)
        body = os.urandom(300 * 1024)
        with open(os.path.join(site, "data.bin"), "wb") as f:
            f.write(body)
        ca, key, cert = make_ca(folder)
        for name in os.listdir(folder):
            os.chmod(os.path.join(folder, name), 0o755 if name == "site" else 0o644)
        os.chmod(os.path.join(site, "data.bin"), 0o644)
        shutil.copy(ca, ca_copy)
        h2, h1, h2c = start_nginx(folder, key, cert, site)
        ca_path = "C:\\" + os.path.basename(ca_copy)
        for port, versions in ((h2, ("1.1", "2")), (h1, ("1.1",))):
            url = f"https://localhost:{port}/data.bin"
            code, fields, out = probe(wine, args.probe, "tls", url, ca_path)
            check(code == 0 and fields.get("status") == "200", f"{url} not fetched:\n{out}")
            check(fields.get("body") == str(len(body)), f"{url}: wrong body size:\n{out}")
            offered = "ALPN: offers h2" in out
            expected = "2" if offered and "2" in versions else "1.1"
            check(fields.get("version") == expected,
                  f"{url}: HTTP version is not {expected} (h2 offered: {offered}):\n{out}")
            print(f"{url}: HTTP/{fields.get('version')}, h2 offered through ALPN: {offered}")
        url = f"http://127.0.0.1:{h2c}/data.bin"
        code, fields, out = probe(wine, args.probe, "h2c", url)
        check(code == 0 and fields.get("status") == "200", f"{url} not fetched:\n{out}")
        check(fields.get("body") == str(len(body)), f"{url}: wrong body size:\n{out}")
        check(fields.get("version") == "2", f"{url}: HTTP version is not 2:\n{out}")
        # A host whose certificate the given CA did not sign is refused.
        other = tempfile.mkdtemp(prefix="ca-", dir=folder)
        other_ca = make_ca(other)[0]
        other_copy = ca_copy + ".other"
        shutil.copy(other_ca, other_copy)
        code, fields, out = probe(wine, args.probe, "tls", f"https://localhost:{h2}/data.bin",
                                  "C:\\" + os.path.basename(other_copy))
        os.remove(other_copy)
        check(code != 0 and fields.get("body") == "0",
              f"a host certificate of another CA was accepted:\n{out}")
    finally:
        stop_nginx(folder)
        shutil.rmtree(folder, ignore_errors=True)
        if os.path.exists(ca_copy):
            os.remove(ca_copy)
    if failures:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
