#!/usr/bin/env python3
"""Authenticode signing of the shipped programs (scripts/windows/sign.sh, run by
`make windows`): with a certificate made here (openssl), `osslsigncode verify` passes on
each program and fails once a byte of it changed; signing a signed program again leaves
one signature; without VARNOQ_SIGN_PFX the programs stay byte for byte as they were;
a certificate file that is not there fails the build. Copies of the programs only.
"""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

PROGRAMS = ["varnoq-downloader.exe", "varnoq-update.exe", "varnoq-publish.exe"]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def run(args, env=None, **kwargs):
    return subprocess.run(args, env=env, capture_output=True, text=True, **kwargs)


def make_certificate(folder, password):
    key, cert, pfx = (os.path.join(folder, n) for n in ("key.pem", "cert.pem", "signer.pfx"))
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-keyout", key, "-out", cert,
         "-days", "2", "-nodes", "-subj", "/CN=Varnoq Test Publisher",
         "-addext", "extendedKeyUsage=codeSigning"], check=True)
    run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", pfx,
         "-passout", "pass:" + password], check=True)
    return cert, pfx


def verify(exe, cert):
    return run(["osslsigncode", "verify", "-CAfile", cert, "-in", exe])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--sign", required=True, help="scripts/windows/sign.sh")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="varnoq-sign-")
    try:
        password = "pass word; $(not run)"
        cert, pfx = make_certificate(work, password)
        originals = os.path.join(work, "originals")
        os.makedirs(originals)
        copies = []
        for name in PROGRAMS:
            shutil.copy2(os.path.join(args.bin, name), originals)
            copy = os.path.join(work, name)
            shutil.copy2(os.path.join(args.bin, name), copy)
            copies.append(copy)
        base_env = {k: v for k, v in os.environ.items() if not k.startswith("VARNOQ_SIGN_")}

        # No certificate: nothing changes.
        result = run([args.sign] + copies, env=base_env)
        check(result.returncode == 0, "sign.sh without a certificate failed: " + result.stderr)
        for copy in copies:
            check(filecmp.cmp(copy, os.path.join(originals, os.path.basename(copy)),
                              shallow=False), os.path.basename(copy) + " changed unsigned")

        env = dict(base_env, VARNOQ_SIGN_PFX=pfx, VARNOQ_SIGN_PASSWORD=password)
        for attempt in ("first", "again"):
            result = run([args.sign] + copies, env=env)
            check(result.returncode == 0, "sign.sh (%s) failed: %s" % (attempt, result.stderr))
            for copy in copies:
                name = os.path.basename(copy)
                verified = verify(copy, cert)
                check(verified.returncode == 0,
                      "%s (%s): verify failed: %s" % (name, attempt, verified.stdout))
                check("Number of verified signatures: 1" in verified.stdout,
                      "%s (%s): not exactly one signature" % (name, attempt))
                check(os.access(copy, os.X_OK), name + " lost its execute bit")

        # One changed byte in the middle of each program: the signature no longer holds.
        for copy in copies:
            with open(copy, "r+b") as f:
                f.seek(os.path.getsize(copy) // 2)
                byte = f.read(1)
                f.seek(-1, os.SEEK_CUR)
                f.write(bytes([byte[0] ^ 0x01]))
            check(verify(copy, cert).returncode != 0,
                  os.path.basename(copy) + ": verify passed after a byte changed")

        # A wrong password or a missing certificate fails, and leaves the program whole.
        shutil.copy2(os.path.join(originals, PROGRAMS[1]), copies[1])
        for bad in (dict(env, VARNOQ_SIGN_PASSWORD="wrong"),
                    dict(env, VARNOQ_SIGN_PFX=os.path.join(work, "missing.pfx"))):
            result = run([args.sign, copies[1]], env=bad)
            check(result.returncode != 0, "sign.sh succeeded with a bad certificate")
            check(filecmp.cmp(copies[1], os.path.join(originals, PROGRAMS[1]), shallow=False),
                  "a failed signing changed the program")
            check(not os.path.exists(copies[1] + ".signing"), "a failed signing left a part")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    print("%d problems" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
