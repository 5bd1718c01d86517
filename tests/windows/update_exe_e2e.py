#!/usr/bin/env python3
"""varnoq-update.exe under Wine installs a game that varnoq-publish.exe published, from a
resource host on 127.0.0.1, then fetches only what a second publish changed.

With --beyond-ascii every folder (game, site, program, installation) is named with
letters outside any ANSI code page ("José 数据"): the programs take their arguments and
open the package there. The installation is then the program's folder (AllClient).

Windows only: it runs the .exe programs. Everything happens inside the Wine prefix's
C: drive (the test prefix maps no other drive), under a folder of its own, with its own
install folder name and registry key; both are removed at the end.
"""
import argparse
import filecmp
import functools
import http.server
import os
import shutil
import subprocess
import sys
import threading
import uuid


def wine_path(prefix, host_path):
    drive_c = os.path.join(prefix, "drive_c")
    relative = os.path.relpath(host_path, drive_c)
    assert not relative.startswith(".."), host_path
    return "C:\\" + relative.replace("/", "\\")


def run(args, env):
    result = subprocess.run(args, env=env, capture_output=True, timeout=240,
                            cwd=os.path.dirname(args[1]))
    out = result.stdout.decode("utf-8", "replace").replace("\r", "")
    err = result.stderr.decode("utf-8", "replace").replace("\r", "")
    return result.returncode, out, err


def serve(folder):
    handler = functools.partial(_QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def wine_prefix():
    """The test prefix that scripts/windows/test.sh made; None (and why, on stderr) without."""
    prefix = os.environ.get("WINEPREFIX")
    if not prefix:
        print("WINEPREFIX is not set: run through scripts/windows/test.sh", file=sys.stderr)
    return prefix


def lay_out_run(root, game_source, bin_folder):
    """Below root: game/ (a copy of game_source), site/ (empty, served on 127.0.0.1) and
    launcher/ (varnoq-publish.exe and varnoq-update.exe). Returns those three folders,
    the server and its address."""
    game = os.path.join(root, "game")
    site = os.path.join(root, "site")
    launcher = os.path.join(root, "launcher")
    os.makedirs(site)
    os.makedirs(launcher)
    shutil.copytree(game_source, game)
    for exe in ("varnoq-publish.exe", "varnoq-update.exe"):
        shutil.copy(os.path.join(bin_folder, exe), launcher)
    server = serve(site)
    return game, site, launcher, server, "http://127.0.0.1:%d" % server.server_address[1]


def publish_game(wine, launcher, prefix, game, site, url, env):
    """varnoq-publish.exe beside the launcher publishes game into site for url."""
    code, out, err = run([wine, os.path.join(launcher, "varnoq-publish.exe"),
                          wine_path(prefix, game), wine_path(prefix, site), "--cdn", url + "/"],
                         env)
    assert code == 0, "varnoq-publish.exe failed (%d):\n%s%s" % (code, out, err)


def write_config(launcher, url, folder_name, extra=""):
    """config_plok.ini beside the programs: the host, the manifest, the install folder."""
    path = os.path.join(launcher, "config_plok.ini")
    with open(path, "w") as config:
        config.write("ResourceHost=%s\nVersionFileName=version.txt\nPath=%s\n%s"
                     % (url + "/", folder_name, extra))
    return path


def remove_run(wine, env, folder_name, *folders):
    """The installation's registry key and the run's folders go."""
    subprocess.run([wine, "reg", "delete", "HKCU\\Software\\PLOK\\Varnoq\\" + folder_name,
                    "/f"], env=env, capture_output=True, timeout=120)
    for folder in folders:
        shutil.rmtree(folder, ignore_errors=True)


def check_installed(game, install):
    """Every game file is in the installation with the same bytes."""
    count = 0
    for folder, _, names in os.walk(game):
        for name in names:
            relative = os.path.relpath(os.path.join(folder, name), game)
            target = os.path.join(install, relative)
            assert os.path.isfile(target), "not installed: " + relative
            assert filecmp.cmp(os.path.join(game, relative), target, shallow=False), \
                "installed with other bytes: " + relative
            count += 1
    assert count > 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder with the .exe programs")
    parser.add_argument("--game", required=True, help="the demo game folder")
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--beyond-ascii", action="store_true",
                        help="name every folder with letters beyond ASCII")
    options = parser.parse_args()
    prefix = wine_prefix()
    if not prefix:
        return 1

    tag = "varnoq-e2e-" + uuid.uuid4().hex[:8]
    beyond_ascii = " Jos\u00e9 \u6570\u636e" if options.beyond_ascii else ""
    root = os.path.join(prefix, "drive_c", tag + beyond_ascii)
    env = dict(os.environ, VARNOQ_MESSAGEBOX="ok")
    folder_name = tag + "-game"
    # The only drive is C:, the system drive: the installation goes to C:\<Path>\.
    install = os.path.join(prefix, "drive_c", folder_name)
    try:
        game, site, launcher, server, url = lay_out_run(root, options.game, options.bin)
        config_path = write_config(launcher, url, folder_name,
                                   "AllClient=true\n" if options.beyond_ascii else "")
        if options.beyond_ascii:
            install = launcher

        def publish():
            publish_game(options.wine, launcher, prefix, game, site, url, env)

        def update():
            # No --config: the configuration beside the executable, as the launcher reads
            # it; beyond ASCII, named on the command line.
            config_args = ["--config", wine_path(prefix, config_path)] if options.beyond_ascii else []
            code, out, err = run([options.wine, os.path.join(launcher, "varnoq-update.exe")]
                                 + config_args, env)
            assert code == 0, "varnoq-update.exe failed (%d):\n%s%s" % (code, out, err)
            assert "installed and checked in" in err, err
            assert "messagebox:" not in err, err
            return err

        # Both programs explain themselves from a console and end, without a window or box.
        for name in ("varnoq-update", "varnoq-downloader"):
            for option, expected in (("--version", name + " 1."), ("--help", "Usage: " + name)):
                code, out, err = run([options.wine, os.path.join(options.bin, name + ".exe"),
                                      option], env)
                assert code == 0 and out.startswith(expected), \
                    "%s %s (%d):\n%s%s" % (name, option, code, out, err)
                assert "messagebox:" not in err, err

        publish()
        assert os.path.isfile(os.path.join(site, "version.txt"))
        for name in ("launchmd5.txt", "version.txt", "vornet_1.zip"):
            assert os.path.isfile(os.path.join(site, "varnoq-releases", "1", name)), name
        print(update().strip())
        check_installed(game, install)

        # A second build changes one file: the update fetches it and the tree matches again.
        changed = os.path.join(game, "stepora_Data", "Managed", "build.txt")
        with open(changed, "w") as f:
            f.write("second build\n")
        publish()
        print(update().strip())
        check_installed(game, install)
        print("varnoq-update.exe installed and updated the published game")
        return 0
    finally:
        remove_run(options.wine, env, folder_name, root, install)


if __name__ == "__main__":
    sys.exit(main())
