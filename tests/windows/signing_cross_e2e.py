#!/usr/bin/env python3
"""Signed releases cross between the two builds: the key libraries differ (libsodium in
the Windows programs, OpenSSL in the Linux ones), the key file, public key and signature
formats must not.

- A key made by varnoq-publish.exe and a release it signed are accepted by the Linux
  varnoq-update, and a key made by the Linux varnoq-publish and a release it signed by
  varnoq-update.exe; each side's key file also signs with the other side's publish.
- A signature with one byte changed is refused by both (exit code 1, nothing installed).
- A release past its expiry (the launcher's clock moved on) is refused by both, and
  accepted by both once either side's varnoq-publish --refresh renewed it.

The Windows programs run in the Wine prefix's C: (WINEPREFIX), the Linux programs
(--linux-bin) in a folder of their own with the stand-in's settings; one resource host
on 127.0.0.1 serves every site.
"""
import argparse
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import uuid

from update_exe_e2e import check_installed, serve, wine_path, wine_prefix

REFUSED = "signature does not verify with the release key"
EXPIRED = ("the resource host's release is older than its expiry; the operator's host may be "
           "stale or hijacked")
# The launchers' clock, moved past the default expiry of 7 days.
EIGHT_DAYS_ON = {"VARNOQ_CLOCK_SHIFT_SECONDS": str(8 * 86400)}


def run(args, env, cwd=None):
    result = subprocess.run(args, env=env, capture_output=True, timeout=240, cwd=cwd)
    out = result.stdout.decode("utf-8", "replace").replace("\r", "")
    err = result.stderr.decode("utf-8", "replace").replace("\r", "")
    return result.returncode, out, err


def write_game(folder):
    files = {
        "stepora.exe": b"MZ stands for the game\n",
        os.path.join("stepora_Data", "Managed", "Game.dll"): os.urandom(30000),
        os.path.join("stepora_Data", "StreamingAssets", "level.dat"): b"level one\n",
    }
    for relative, content in files.items():
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)


def live_release_folder(site):
    """The folder of the release the site's manifest names."""
    with open(os.path.join(site, "version.txt")) as f:
        release = [line.split(":", 1)[1].strip() for line in f if line.startswith("release:")][0]
    return os.path.join(site, "varnoq-releases", release)


def damage_signature(site):
    """One byte of the signature changed, beside the manifest and in the release's own
    folder; still 64 bytes of base64 on one line."""
    for path in (os.path.join(site, "version.txt.sig"),
                 os.path.join(live_release_folder(site), "version.txt.sig")):
        with open(path) as f:
            signature = bytearray(base64.b64decode(f.read().strip()))
        assert len(signature) == 64, path
        signature[10] ^= 0x01
        with open(path, "w") as f:
            f.write(base64.b64encode(bytes(signature)).decode() + "\n")


class Windows:
    """The .exe programs under Wine, inside the prefix's C:."""

    def __init__(self, prefix, bin_dir, root, wine):
        self.prefix, self.root, self.wine = prefix, root, wine
        self.env = dict(os.environ, VARNOQ_MESSAGEBOX="ok")
        self.programs = os.path.join(root, "programs")
        os.makedirs(self.programs)
        for exe in ("varnoq-publish.exe", "varnoq-update.exe"):
            shutil.copy(os.path.join(bin_dir, exe), self.programs)
        self.folder_names = []

    def path(self, host_path):
        return wine_path(self.prefix, host_path)

    def publish(self, *args):
        return run([self.wine, os.path.join(self.programs, "varnoq-publish.exe")]
                   + [self.path(a) if os.path.isabs(a) else a for a in args],
                   self.env, cwd=self.programs)

    def update(self, url, release_key, name, extra_env=None):
        """Installs the site at url into C:\\<name>\\; the exit code, output, folder."""
        folder_name = name + "-" + uuid.uuid4().hex[:8]
        self.folder_names.append(folder_name)
        config = os.path.join(self.root, name + ".ini")
        with open(config, "w") as f:
            f.write("ResourceHost=%s\nVersionFileName=version.txt\nPath=%s\nReleaseKey=%s\n"
                    % (url, folder_name, release_key))
        code, out, err = run([self.wine, os.path.join(self.programs, "varnoq-update.exe"),
                              "--config", self.path(config)],
                             dict(self.env, **(extra_env or {})), cwd=self.programs)
        return code, out + err, os.path.join(self.prefix, "drive_c", folder_name)

    def clean(self):
        for folder_name in self.folder_names:
            subprocess.run([self.wine, "reg", "delete",
                            "HKCU\\Software\\PLOK\\Varnoq\\" + folder_name, "/f"],
                           env=self.env, capture_output=True, timeout=120)
            shutil.rmtree(os.path.join(self.prefix, "drive_c", folder_name), ignore_errors=True)


class Linux:
    """The Linux programs, each update run on a machine of its own (the stand-in's
    profile, temporary folder, registry and data drive D: in one folder)."""

    def __init__(self, bin_dir, root):
        self.bin_dir, self.root = bin_dir, root

    def publish(self, *args):
        return run([os.path.join(self.bin_dir, "varnoq-publish")] + list(args), dict(os.environ))

    def update(self, url, release_key, name, extra_env=None):
        machine = os.path.join(self.root, name)
        for folder in ("home", "tmp", "d", "registry"):
            os.makedirs(os.path.join(machine, folder))
        config = os.path.join(machine, "config_plok.ini")
        with open(config, "w") as f:
            f.write("ResourceHost=%s\nVersionFileName=version.txt\nPath=game\nReleaseKey=%s\n"
                    % (url, release_key))
        env = dict(os.environ, HOME=os.path.join(machine, "home"),
                   TMP=os.path.join(machine, "tmp"),
                   VARNOQ_DRIVES="D=%s:fixed:100G" % os.path.join(machine, "d"),
                   VARNOQ_REGISTRY=os.path.join(machine, "registry"), VARNOQ_MESSAGEBOX="ok",
                   **(extra_env or {}))
        code, out, err = run([os.path.join(self.bin_dir, "varnoq-update"), "--config", config],
                             env)
        return code, out + err, os.path.join(machine, "d", "game")


def new_key(side, key_file):
    code, out, err = side.publish("--new-key", key_file)
    assert code == 0, "--new-key failed (%d):\n%s%s" % (code, out, err)
    public_key = out.strip().splitlines()[0]
    assert len(base64.b64decode(public_key)) == 32, out
    return public_key


def publish_signed(side, game, site, url, key_file):
    os.makedirs(site)
    code, out, err = side.publish(game, site, "--cdn", url, "--sign", key_file)
    assert code == 0, "publish --sign failed (%d):\n%s%s" % (code, out, err)
    assert os.path.isfile(os.path.join(site, "version.txt.sig")), site


def expect_installed(result, game, what):
    code, text, install = result
    assert code == 0, "%s: refused (%d):\n%s" % (what, code, text)
    check_installed(game, install)
    print(what + ": accepted")


def expect_refused(result, what, reason=REFUSED):
    code, text, install = result
    assert code == 1, "%s: not refused (%d):\n%s" % (what, code, text)
    assert reason in text, "%s: refused for another reason:\n%s" % (what, text)
    assert not os.path.exists(os.path.join(install, "stepora.exe")), what + ": installed"
    print(what + ": refused")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder with the .exe programs")
    parser.add_argument("--linux-bin", required=True,
                        help="folder with the Linux varnoq-publish and varnoq-update")
    parser.add_argument("--wine", default="wine")
    options = parser.parse_args()
    prefix = wine_prefix()
    if not prefix:
        return 1
    for program in ("varnoq-publish", "varnoq-update"):
        if not os.access(os.path.join(options.linux_bin, program), os.X_OK):
            print("no Linux %s in %s: build the Linux programs first (make all)"
                  % (program, options.linux_bin), file=sys.stderr)
            return 1

    root = os.path.join(prefix, "drive_c", "varnoq-cross-" + uuid.uuid4().hex[:8])
    linux_root = tempfile.mkdtemp(prefix="varnoq-cross-")
    windows = Windows(prefix, options.bin, root, options.wine)
    linux = Linux(options.linux_bin, linux_root)
    try:
        game = os.path.join(root, "game")
        write_game(game)
        sites = os.path.join(root, "sites")
        os.makedirs(sites)
        server = serve(sites)
        base = "http://127.0.0.1:%d/" % server.server_address[1]

        windows_key = os.path.join(root, "windows.pem")
        linux_key = os.path.join(root, "linux.pem")  # inside C:, for the .exe too
        windows_public = new_key(windows, windows_key)
        linux_public = new_key(linux, linux_key)

        # Each side signs with its own key and with the other side's key file.
        for signer, key_file, name in ((windows, windows_key, "windows-own"),
                                       (linux, linux_key, "linux-own"),
                                       (linux, windows_key, "linux-with-windows-key"),
                                       (windows, linux_key, "windows-with-linux-key")):
            publish_signed(signer, game, os.path.join(sites, name), base + name + "/", key_file)

        expect_installed(linux.update(base + "windows-own/", windows_public, "a"), game,
                         "Linux update, Windows key and signature")
        expect_installed(windows.update(base + "linux-own/", linux_public, "b"), game,
                         "Windows update, Linux key and signature")
        expect_installed(linux.update(base + "linux-with-windows-key/", windows_public, "c"),
                         game, "Linux update, Windows key file signed on Linux")
        expect_installed(linux.update(base + "windows-with-linux-key/", linux_public, "d"),
                         game, "Linux update, Linux key file signed on Windows")

        damage_signature(os.path.join(sites, "windows-own"))
        damage_signature(os.path.join(sites, "linux-own"))
        expect_refused(linux.update(base + "windows-own/", windows_public, "e"),
                       "Linux update, damaged Windows signature")
        expect_refused(windows.update(base + "linux-own/", linux_public, "f"),
                       "Windows update, damaged Linux signature")

        # Expiry: the same expired site refused by both, then renewed by each side's
        # --refresh in turn and accepted by both.
        for signer, key_file, public, name in ((linux, linux_key, linux_public, "expiring-l"),
                                               (windows, windows_key, windows_public,
                                                "expiring-w")):
            site = os.path.join(sites, name)
            publish_signed(signer, game, site, base + name + "/", key_file)
            for side, label in ((linux, "Linux"), (windows, "Windows")):
                expect_refused(side.update(base + name + "/", public, name + "-old-" + label,
                                           EIGHT_DAYS_ON),
                               "%s update, expired release of %s" % (label, name), EXPIRED)
            refresher = windows if signer is linux else linux
            code, out, err = refresher.publish(site, "--refresh", key_file, "--expiry-days", "30")
            assert code == 0, "--refresh failed (%d):\n%s%s" % (code, out, err)
            for side, label in ((linux, "Linux"), (windows, "Windows")):
                expect_installed(side.update(base + name + "/", public, name + "-new-" + label,
                                             EIGHT_DAYS_ON), game,
                                 "%s update, %s renewed by the other side" % (label, name))

        server.shutdown()
        print("signed releases cross between the Windows and the Linux build")
        return 0
    finally:
        windows.clean()
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(linux_root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
