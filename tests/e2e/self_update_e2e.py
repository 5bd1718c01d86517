#!/usr/bin/env python3
"""End-to-end cases of the launcher replacing itself (run inside xvfb-run).

The site is published and signed by varnoq-publish with --launcher; the "new
launcher" is a small program that answers --version like a launcher of the offered
version and otherwise writes the arguments and folder it was started with beside
itself, so the case reads what the restarted program received.

usage: self_update_e2e.py --bin LAUNCHER --bg BG_PNG [--origin ORIGIN] CASE
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import launcher_e2e as e2e  # noqa: E402

NEW_LAUNCHER = """#!/bin/sh
if [ "$1" = --version ]; then echo "varnoq-downloader 1.0.0.19 (launcher %(says)d)"; exit 0; fi
{ echo "argc=$#"; for a in "$@"; do echo "arg=$a"; done; echo "cwd=$(pwd)"; } > "$(dirname "$0")/restarted.txt"
"""


def publisher(args):
    return os.path.join(os.path.dirname(args.bin), "varnoq-publish")


def new_key(args, box, name, kind="--new-key"):
    """A new key file in the box; its public key."""
    return subprocess.run([publisher(args), kind, os.path.join(box.root, name)],
                          capture_output=True, text=True, check=True).stdout.strip()


def publish_site(args, box, version, says=None, launcher=None, sign="release.pem", extra=()):
    """The signed site with a new launcher of version (answering --version with says);
    the resource tree, the public key and the new launcher's bytes."""
    publish = publisher(args)
    key = os.path.join(box.root, sign)
    if not os.path.exists(key):
        box.public_key = subprocess.run([publish, "--new-key", key], capture_output=True,
                                        text=True, check=True).stdout.strip()
    game = os.path.join(box.root, "game")
    if not os.path.exists(game):
        os.makedirs(game)
        with open(os.path.join(game, "stepora.exe"), "wb") as f:
            f.write(e2e.GAME_SCRIPT)
    folder = os.path.join(box.root, "launcher-%d" % version, "linux")
    os.makedirs(folder)
    program = launcher if launcher is not None else (
        NEW_LAUNCHER % {"says": version if says is None else says}).encode()
    with open(os.path.join(folder, "varnoq-downloader"), "wb") as f:
        f.write(program)
    site = os.path.join(box.root, "site")
    command = [publish, game, site, "--cdn", e2e.ORIGIN + "/res/", "--sign", key] + list(extra)
    if version:
        command += ["--launcher", os.path.dirname(folder), "--launcher-version", str(version)]
    subprocess.run(command, capture_output=True, check=True)
    return e2e.read_site(site), program


def use_key(box, key=None, setting="ReleaseKey"):
    with open(os.path.join(os.path.dirname(box.program), "config_plok.ini"), "a") as f:
        f.write("%s=%s\n" % (setting, key or box.public_key))


def rotate_key(args, box, root, new):
    """varnoq-publish SITE --rotate-key ROOT NEW on the box's site; its resource tree."""
    site = os.path.join(box.root, "site")
    subprocess.run([publisher(args), site, "--rotate-key", os.path.join(box.root, root),
                    os.path.join(box.root, new)] + getattr(box, "rotate_extra", []),
                   capture_output=True, check=True)
    return e2e.read_site(site)


def program_bytes(box):
    with open(box.program, "rb") as f:
        return f.read()


def restarted(box):
    path = os.path.join(os.path.dirname(box.program), "restarted.txt")
    if not os.path.exists(path):
        return None
    lines = open(path).read().splitlines()
    return lines if lines and lines[-1].startswith("cwd=") else None


def start_in(box, cwd):
    box.starts = getattr(box, "starts", 0) + 1
    box.stderr_path = os.path.join(box.root, "stderr-%d.txt" % box.starts)
    with open(box.stderr_path, "wb") as stderr:
        process = subprocess.Popen([box.program, "ID=7,Key=a b\"c,PID=99,", "second item"],
                                   env=box.env(), cwd=cwd, stdout=subprocess.PIPE,
                                   stderr=stderr, start_new_session=True)
    process.stderr_path = box.stderr_path
    return process


def runs_on(box, launcher, server):
    """The old launcher shows its page and updates the game as always."""
    server.package_gate.set()
    server.wait_for(lambda: server.values("complete") or server.values("failed"),
                    "the update run to end")
    e2e.check(launcher.poll() is None, "the launcher ended; stderr:\n" + box.stderr_text())
    e2e.check(restarted(box) is None, "a new launcher was started")


def case_installed(args, server, box):
    """A newer signed launcher is installed and started with exactly the same arguments
    and working folder; the old one ends; the next publish carries it on."""
    server.tree, program = publish_site(args, box, 2)
    use_key(box)
    cwd = os.path.join(box.root, "hall")
    os.makedirs(cwd)
    launcher = start_in(box, cwd)
    code, err = e2e.finish(launcher)
    e2e.check(code == 0, "exit code %r; stderr:\n%s" % (code, err))
    e2e.wait_until(lambda: restarted(box), "the new launcher to run")
    e2e.check(restarted(box) == ["argc=2", "arg=ID=7,Key=a b\"c,PID=99,", "arg=second item",
                                 "cwd=" + cwd], "the new launcher got %r" % restarted(box))
    e2e.check(program_bytes(box) == program, "the new launcher is not in place")
    e2e.check(os.stat(box.program).st_mode & 0o100, "the new launcher is not executable")
    e2e.check("launcher 2 installed and started" in box.log_text(), box.log_text())
    leftovers = [n for n in os.listdir(os.path.dirname(box.program)) if "varnoq-part" in n]
    e2e.check(not leftovers, "parts left: %r" % leftovers)


def installed_new(box, server, program, cwd=None):
    """The launcher started in cwd replaced itself with program and started it."""
    launcher = start_in(box, cwd or box.root)
    code, err = e2e.finish(launcher)
    e2e.check(code == 0, "exit code %r; stderr:\n%s\nlog:\n%s" % (code, err, box.log_text()))
    e2e.wait_until(lambda: restarted(box), "the new launcher to run")
    e2e.check(program_bytes(box) == program, "the new launcher is not in place")


def case_root_key_installed(args, server, box):
    """A launcher configured with the root key alone (which never signs a manifest)
    updates itself from a site whose key statement names the release key."""
    root = new_key(args, box, "root.pem", "--new-root-key")
    _, program = publish_site(args, box, 2)
    server.tree = rotate_key(args, box, "root.pem", "release.pem")
    use_key(box, root, "ReleaseRootKey")
    installed_new(box, server, program)
    e2e.check("key statement 1 accepted" in box.log_text(), box.log_text())


def case_rotated_key_installed(args, server, box):
    """After the operator rotates the release key (--rotate-key OLD NEW), a launcher
    configured with the old ReleaseKey (a root that trusts only itself) updates itself
    from a release signed with the new key."""
    publish_site(args, box, 0)
    old = box.public_key
    new_key(args, box, "new.pem")
    rotate_key(args, box, "release.pem", "new.pem")
    server.tree, program = publish_site(args, box, 2, sign="new.pem")
    use_key(box, old)
    installed_new(box, server, program)
    e2e.check("key statement 1 accepted" in box.log_text(), box.log_text())


def case_refused_key_not_named(args, server, box):
    """A release signed with a key the key statement does not name offers no launcher."""
    root = new_key(args, box, "root.pem", "--new-root-key")
    publish_site(args, box, 0)
    rotate_key(args, box, "root.pem", "release.pem")
    new_key(args, box, "other.pem")
    server.tree, _ = publish_site(args, box, 2, sign="other.pem", extra=["--allow-new-key"])
    use_key(box, root, "ReleaseRootKey")
    refused(args, server, box, "the manifest did not verify")


def case_refused_statement_expired(args, server, box):
    """An expired key statement (its one day passed, the release's own expiry not) offers
    no launcher, as it offers no game update."""
    root = new_key(args, box, "root.pem", "--new-root-key")
    publish_site(args, box, 2)
    box.rotate_extra = ["--keys-valid-days", "1"]
    server.tree = rotate_key(args, box, "root.pem", "release.pem")
    use_key(box, root, "ReleaseRootKey")
    box.extra_env = {"VARNOQ_CLOCK_SHIFT_SECONDS": str(2 * 24 * 3600)}
    refused(args, server, box, "the key statement (version 1) expired on")


def case_refused_wrong_root(args, server, box):
    """A statement signed by a root other than the configured one offers no launcher."""
    new_key(args, box, "root.pem", "--new-root-key")
    mine = new_key(args, box, "mine.pem", "--new-root-key")
    publish_site(args, box, 2)
    server.tree = rotate_key(args, box, "root.pem", "release.pem")
    use_key(box, mine, "ReleaseRootKey")
    refused(args, server, box, "is not signed by the root key this launcher trusts")


def case_refused_statement_rollback(args, server, box):
    """The game update accepted key statement 2; a host serving statement 1 again (with a
    newer launcher) offers no launcher: the record beside the game holds here too."""
    root = new_key(args, box, "root.pem", "--new-root-key")
    publish_site(args, box, 1)
    first = rotate_key(args, box, "root.pem", "release.pem")
    server.tree = rotate_key(args, box, "root.pem", "release.pem")
    use_key(box, root, "ReleaseRootKey")
    launcher = box.start()
    try:
        runs_on(box, launcher, server)
        e2e.check("key statement 2 accepted" in box.log_text(), box.log_text())
    finally:
        e2e.kill(launcher)
        launcher.wait()
    server.package_gate.clear()
    with server.lock:
        server.events.clear()  # the second start's run is waited for afresh
    newer, _ = publish_site(args, box, 2)
    server.tree = dict(newer, **{k: v for k, v in first.items() if k.startswith("varnoq-keys")})
    refused(args, server, box, "older than version 2 already accepted here")


def case_set_aside_removed(args, server, box):
    """A launcher started by the one it replaced removes the one set aside, and keeps
    itself when the site offers its own version (no loop)."""
    server.tree, _ = publish_site(args, box, 1)
    use_key(box)
    aside = box.program + ".varnoq-old"
    shutil.copy2(box.program, aside)
    launcher = box.start()
    try:
        runs_on(box, launcher, server)
        e2e.check(not os.path.exists(aside), "the launcher set aside is still there")
        e2e.check("offers launcher 1; this is launcher 1" in box.log_text(), box.log_text())
    finally:
        e2e.kill(launcher)


def start_limited(box):
    """box.start, with the case's limits on the launcher (box.preexec, box.wrap)."""
    if not getattr(box, "preexec", None) and not getattr(box, "wrap", None):
        return box.start()
    box.starts = getattr(box, "starts", 0) + 1
    box.stderr_path = os.path.join(box.root, "stderr-%d.txt" % box.starts)
    with open(box.stderr_path, "wb") as stderr:
        process = subprocess.Popen(getattr(box, "wrap", []) +
                                   [box.program, "ID=7,Key=abc,PID=99,"], env=box.env(),
                                   stdout=subprocess.PIPE, stderr=stderr,
                                   start_new_session=True,
                                   preexec_fn=getattr(box, "preexec", None))
    process.stderr_path = box.stderr_path
    return process


def refused(args, server, box, why):
    old = program_bytes(box)
    launcher = start_limited(box)
    try:
        runs_on(box, launcher, server)
        e2e.check(program_bytes(box) == old, "the launcher was replaced")
        e2e.check(why in box.log_text(), "no %r in the log:\n%s" % (why, box.log_text()))
        left = [n for n in os.listdir(os.path.dirname(box.program))
                if n.endswith(".varnoq-part") or n.endswith(".varnoq-old")]
        e2e.check(not left, "left beside the launcher: %r" % left)
    finally:
        e2e.kill(launcher)


def case_refused_tampered(args, server, box):
    tree, _ = publish_site(args, box, 2)
    use_key(box)
    name = "varnoq-releases/1/launcher/linux/varnoq-downloader"
    server.tree = dict(tree, **{name: tree[name].replace(b"restarted", b"evil-done")})
    refused(args, server, box, "does not match its signed size and SHA-256")


def case_refused_unsigned(args, server, box):
    """A manifest signed with another key (or none) offers nothing."""
    server.tree, _ = publish_site(args, box, 2)
    other = subprocess.run([os.path.join(os.path.dirname(args.bin), "varnoq-publish"),
                            "--new-key", os.path.join(box.root, "other.pem")],
                           capture_output=True, text=True, check=True).stdout.strip()
    use_key(box, other)
    server.tree = {k: v for k, v in server.tree.items()}
    refused(args, server, box, "the manifest did not verify")


def case_refused_no_key(args, server, box):
    """Without a release key, self-update is off."""
    server.tree, _ = publish_site(args, box, 2)
    refused(args, server, box, "no release key: the launcher does not update itself")


def case_refused_same_version(args, server, box):
    """The site offers the launcher's own version: it keeps itself."""
    server.tree, _ = publish_site(args, box, 1)
    use_key(box)
    refused(args, server, box, "offers launcher 1; this is launcher 1, which it keeps")


def case_refused_expired(args, server, box):
    """A release whose expiry has passed (here: the clock 30 days on) offers nothing: a
    replayed old manifest never brings back the launcher it named."""
    server.tree, _ = publish_site(args, box, 2)
    use_key(box)
    box.extra_env = {"VARNOQ_CLOCK_SHIFT_SECONDS": str(30 * 24 * 3600)}
    refused(args, server, box, "the resource host's release is older than its expiry")


def case_refused_wrong_version(args, server, box):
    """A new launcher that says it is another version than offered would offer itself
    again at every start: never put in place."""
    server.tree, _ = publish_site(args, box, 2, says=1)
    use_key(box)
    refused(args, server, box, "says it is launcher 1, not the offered 2")


def case_refused_does_not_start(args, server, box):
    """A new launcher that does not run here (not a program of this system)."""
    server.tree, _ = publish_site(args, box, 2, launcher=b"\x7fELF garbage" + os.urandom(64))
    use_key(box)
    refused(args, server, box, "the new launcher does not start here")


def case_refused_hangs(args, server, box):
    """A new launcher that never answers is ended after the bound."""
    server.tree, _ = publish_site(args, box, 2, launcher=b"#!/bin/sh\nexec sleep 600\n")
    use_key(box)
    refused(args, server, box, "did not answer --version within")


def read_only_folder(folder):
    """The command prefix that runs a program with folder mounted read-only, in a mount
    namespace of its own (with a user namespace: no privilege needed, and root is held
    to it too)."""
    return ["unshare", "-Urm", "sh", "-c",
            'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"', folder]


def case_refused_folder_not_writable(args, server, box):
    """A launcher folder the player cannot write: said once, plainly, and the run goes
    on with the old launcher; the next start only logs it."""
    server.tree, _ = publish_site(args, box, 2)
    use_key(box)
    box.wrap = read_only_folder(os.path.dirname(box.program))
    refused(args, server, box, "cannot be written")
    e2e.check("messagebox: A newer launcher (version 2) is ready" in box.stderr_text(),
              box.stderr_text())
    launcher = start_limited(box)
    try:
        e2e.wait_until(lambda: box.log_text().count("cannot be written") >= 2,
                       "the second start to log it")
        e2e.check("A newer launcher" not in box.stderr_text(), "said twice")
    finally:
        e2e.kill(launcher)


def case_refused_no_room(args, server, box):
    """No room for the new launcher (its files may be at most 1 MiB here, and it has 2):
    nothing replaced, the part removed, the old launcher runs on."""
    padded = (NEW_LAUNCHER % {"says": 2}).encode() + b"exit 0\n#" + b"x" * (2 << 20) + b"\n"
    server.tree, _ = publish_site(args, box, 2, launcher=padded)
    use_key(box)

    def limit_file_size():
        import resource
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past it fails instead
        resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))

    box.preexec = limit_file_size
    refused(args, server, box, "could not be written")


def case_killed_swap(args, server, box):
    """A launcher killed at each step of the swap leaves a launcher that starts."""
    server.tree, program = publish_site(args, box, 2)
    use_key(box)
    old = program_bytes(box)
    for step in ("fetched", "aside", "swapped"):
        shutil.copy2(args.bin, box.program)
        box.extra_env = {"VARNOQ_SELF_UPDATE_STOP_AFTER": step}
        launcher = box.start()
        try:
            e2e.wait_until(lambda: open("/proc/%d/stat" % launcher.pid).read().split()[2] == "T",
                           "the launcher to stop after " + step)
        finally:
            e2e.kill(launcher)
            launcher.wait()
        now = program_bytes(box)
        e2e.check(now in (old, program), "after %s the launcher is neither old nor new" % step)
        answer = subprocess.run([box.program, "--version"], capture_output=True, text=True,
                                timeout=e2e.WAIT, env=box.env())
        e2e.check(answer.returncode == 0 and "(launcher " in answer.stdout,
                  "after %s the launcher does not start: %r" % (step, answer))
    box.extra_env = {}
    # The next start finishes what the killed one began.
    launcher = start_in(box, box.root)
    code, err = e2e.finish(launcher)
    e2e.wait_until(lambda: restarted(box), "the new launcher to run")
    e2e.check(program_bytes(box) == program, "the new launcher is not in place")


def case_start_fails_old_back(args, server, box):
    """The new launcher cannot be started once it is in place (the hall's working folder
    went away meanwhile): the old launcher is put back under its name and runs on."""
    server.tree, _ = publish_site(args, box, 2)
    use_key(box)
    old = program_bytes(box)
    cwd = os.path.join(box.root, "hall")
    os.makedirs(cwd)
    box.extra_env = {"VARNOQ_SELF_UPDATE_STOP_AFTER": "swapped"}
    launcher = start_in(box, cwd)
    try:
        e2e.wait_until(lambda: open("/proc/%d/stat" % launcher.pid).read().split()[2] == "T",
                       "the launcher to stop after the swap")
        os.rmdir(cwd)
        os.kill(launcher.pid, signal.SIGCONT)
        runs_on(box, launcher, server)
        e2e.check(program_bytes(box) == old, "the old launcher is not back")
        e2e.check("the new launcher did not start" in box.log_text(), box.log_text())
        left = [n for n in os.listdir(os.path.dirname(box.program)) if ".varnoq-" in n]
        e2e.check(not left, "left beside the launcher: %r" % left)
    finally:
        e2e.kill(launcher)


CASES = {
    "start-fails-old-back": case_start_fails_old_back,
    "installed": case_installed,
    "set-aside-removed": case_set_aside_removed,
    "refused-tampered": case_refused_tampered,
    "refused-unsigned": case_refused_unsigned,
    "refused-no-key": case_refused_no_key,
    "refused-same-version": case_refused_same_version,
    "refused-expired": case_refused_expired,
    "refused-wrong-version": case_refused_wrong_version,
    "refused-does-not-start": case_refused_does_not_start,
    "refused-hangs": case_refused_hangs,
    "refused-folder-not-writable": case_refused_folder_not_writable,
    "refused-no-room": case_refused_no_room,
    "killed-swap": case_killed_swap,
    "root-key-installed": case_root_key_installed,
    "rotated-key-installed": case_rotated_key_installed,
    "refused-key-not-named": case_refused_key_not_named,
    "refused-statement-expired": case_refused_statement_expired,
    "refused-wrong-root": case_refused_wrong_root,
    "refused-statement-rollback": case_refused_statement_rollback,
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
        server = e2e.Server({}, "watch")
    except OSError as error:
        print("port %d is taken (%s)" % (e2e.ORIGIN_PORT, error))
        return e2e.SKIP
    threading.Thread(target=server.serve_forever, daemon=True).start()
    box = e2e.Sandbox(args, "watch")
    try:
        result = CASES[args.case](args, server, box)
    except AssertionError as error:
        print("FAILED %s: %s" % (args.case, error))
        return 1
    finally:
        server.shutdown()
        box.cleanup()
    if result == e2e.SKIP:
        print("skipped %s" % args.case)
        return e2e.SKIP
    print("passed %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
