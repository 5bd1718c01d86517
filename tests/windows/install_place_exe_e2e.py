#!/usr/bin/env python3
"""varnoq-update.exe under Wine, on an installation whose registry record cannot be used:
a damaged value, one that names a drive the machine does not have, or one whose folder
cannot be made finds the game installed before and fetches nothing of it again; a web
page answering for the manifest is called one.

Everything happens inside the Wine prefix's C: drive under a folder of its own, with its
own install folder name and registry key; both are removed at the end.
"""
import argparse
import os
import subprocess
import sys
import uuid

from update_exe_e2e import (check_installed, lay_out_run, publish_game, remove_run, wine_path,
                            wine_prefix, write_config)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder with the .exe programs")
    parser.add_argument("--game", required=True, help="the demo game folder")
    parser.add_argument("--wine", default="wine")
    options = parser.parse_args()
    prefix = wine_prefix()
    if not prefix:
        return 1

    tag = "varnoq-place-" + uuid.uuid4().hex[:8]
    root = os.path.join(prefix, "drive_c", tag)
    env = dict(os.environ, VARNOQ_MESSAGEBOX="ok")
    folder_name = tag + "-game"
    key = "HKCU\\Software\\PLOK\\Varnoq\\" + folder_name
    install = os.path.join(prefix, "drive_c", folder_name)
    try:
        game, site, launcher, server, url = lay_out_run(root, options.game, options.bin)
        write_config(launcher, url, folder_name)
        publish_game(options.wine, launcher, prefix, game, site, url, env)

        # A temporary folder of its own: other runs in the prefix share the user's, and with
        # it the names of the manifest and list they fetch.
        temporary = os.path.join(root, "tmp")
        os.makedirs(temporary)

        def update():
            # No quotes: they would reach cmd escaped; the folders hold no spaces.
            command = "set TMP=%s&& %s" % (wine_path(prefix, temporary),
                                           wine_path(prefix, os.path.join(launcher,
                                                                          "varnoq-update.exe")))
            result = subprocess.run([options.wine, "cmd", "/c", command], env=env,
                                    capture_output=True, timeout=240, cwd=launcher)
            return (result.returncode, result.stdout.decode("utf-8", "replace"),
                    result.stderr.decode("utf-8", "replace").replace("\r", ""))

        def record(kind, value):
            done = subprocess.run([options.wine, "reg", "add", key, "/v", "Path", "/t", kind,
                                   "/d", value, "/f"], env=env, capture_output=True, timeout=120)
            assert done.returncode == 0, done

        code, out, err = update()
        assert code == 0, "first install failed (%d):\n%s" % (code, err)
        check_installed(game, install)
        # The package, wherever the publish put it (the release's folder).
        package = next(os.path.join(folder, "vornet_1.zip") for folder, _, names in os.walk(site)
                       if "vornet_1.zip" in names)
        # A folder that cannot be made: a file holds its name.
        blocked = os.path.join(root, "blocked")
        with open(blocked, "w") as f:
            f.write("a file, not a folder")
        cases = (("REG_DWORD", "7"), ("REG_SZ", "Q:\\%s\\" % folder_name),
                 ("REG_SZ", wine_path(prefix, blocked) + "\\game\\"))
        for kind, value in cases:
            record(kind, value)
            # Fetching the package again would fail: a second copy cannot begin unseen.
            os.rename(package, package + ".away")
            code, out, err = update()
            os.rename(package + ".away", package)
            assert code == 0, "record %s %s: exit %d:\n%s" % (kind, value, code, err)
            assert "installed and checked in" in err, err
            assert "messagebox:" not in err, err
            check_installed(game, install)
            print("record %s %s: the game was found again in C:\\%s" % (kind, value, folder_name))

        with open(os.path.join(site, "version.txt"), "w") as manifest:
            manifest.write("<!DOCTYPE html>\n<html><head><title>Log in</title></head></html>\n")
        code, out, err = update()
        assert code == 1, "web page manifest: exit %d:\n%s" % (code, err)
        told = "the resource host answered with a web page (a login page of the network?)"
        assert "varnoq-update: the update failed: " + told in err, err
        check_installed(game, install)
        print("a web page for the manifest was called one")
        logs = [name for name in os.listdir(temporary) if name.startswith("tovr_log_")]
        assert len(logs) == 5, "one log per run in the run's own TMP: %r" % logs
        return 0
    finally:
        remove_run(options.wine, env, folder_name, root, install)

if __name__ == "__main__":
    sys.exit(main())
