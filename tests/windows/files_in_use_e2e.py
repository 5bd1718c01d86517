#!/usr/bin/env python3
"""varnoq-update.exe under Wine (which enforces share modes) replacing game files that
another program keeps busy:
- a data file held open, shared for reading only (the single file is fetched again) or
  not shared at all (the package is unpacked over it): the replace is retried for a
  moment, then the run fails telling which file is in use and to close it and try
  again, and the installed copy is untouched; the fetched single file's part stays
  beside it, and once the holder let go the next run puts it in place without
  fetching it again;
- the game's program while it runs: the new program is put in place (the running one
  moved aside where the system refuses to replace it) and the run succeeds.
"""
import argparse
import os
import shutil
import subprocess
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from update_exe_e2e import (check_installed, lay_out_run, publish_game, remove_run,  # noqa: E402
                            run, wine_path, wine_prefix, write_config)


def start_holder(wine, exe, args, env, cwd):
    holder = subprocess.Popen([wine, exe] + args, env=env, cwd=cwd, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = holder.stdout.readline().decode("utf-8", "replace").strip()
    assert line == "held", "the holder did not start: " + line
    return holder


def stop_holder(holder):
    holder.stdin.close()
    holder.wait(timeout=120)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder with the .exe programs")
    parser.add_argument("--game", required=True, help="the demo game folder")
    parser.add_argument("--holder", required=True, help="HoldFile.exe")
    parser.add_argument("--wine", default="wine")
    options = parser.parse_args()
    prefix = wine_prefix()
    if not prefix:
        return 1

    tag = "varnoq-in-use-" + uuid.uuid4().hex[:8]
    root = os.path.join(prefix, "drive_c", tag)
    folder_name = tag + "-game"
    install = os.path.join(prefix, "drive_c", folder_name)
    # The wait for a held file is cut short: the holder here never lets go by itself.
    env = dict(os.environ, VARNOQ_MESSAGEBOX="ok", VARNOQ_IN_USE_WAIT_MS="300")
    holders = []
    try:
        game, site, launcher, server, url = lay_out_run(root, options.game, options.bin)
        # The game's program is one that runs until told to end.
        shutil.copy(options.holder, os.path.join(game, "stepora.exe"))
        write_config(launcher, url, folder_name)

        def publish():
            publish_game(options.wine, launcher, prefix, game, site, url, env)

        def update():
            return run([options.wine, os.path.join(launcher, "varnoq-update.exe")], env)

        publish()
        code, out, err = update()
        assert code == 0, "first install failed (%d):\n%s" % (code, err)
        check_installed(game, install)

        # A data file held while the update replaces it: shared for reading (the file
        # counts as installed, and the update fetches the one file anew), and not shared
        # at all (the file cannot be read, the installation counts as incomplete and the
        # package is unpacked over it).
        relative = os.path.join("stepora_Data", "Managed", "build.txt")
        installed = os.path.join(install, relative)
        # Only the first is run again after the holder let go: after a package that could
        # not be unpacked whole, the next run sees an installed file of other bytes,
        # which it does not fetch again by itself.
        for build, mode, kept in ((2, "hold-read", installed + ".varnoq-part"),
                                  (3, "hold", None)):
            with open(os.path.join(game, relative), "w") as f:
                f.write("build %d\n" % build)
            publish()
            before = open(installed, "rb").read()
            holder = start_holder(options.wine, options.holder,
                                  [mode, wine_path(prefix, installed)], env, root)
            holders.append(holder)
            code, out, err = update()
            assert code != 0, "the run succeeded while the file was held (%s):\n%s" % (mode, err)
            assert "build.txt is in use by" in err and "close it and try again" in err, err
            print("%s: %s" % (mode, err.strip().splitlines()[-1]))
            stop_holder(holder)
            holders.remove(holder)
            assert open(installed, "rb").read() == before, "the held file changed"
            if not kept:
                continue
            assert os.path.isfile(kept), "the fetched part was not kept"
            code, out, err = update()
            assert code == 0, "the run after the holder let go failed (%d):\n%s" % (code, err)
            check_installed(game, install)
            assert not os.path.exists(kept), "the part stayed after it was put in place"
            fetched = [line for line in err.splitlines() if line.startswith("fetching ")]
            assert not any("build.txt" in line for line in fetched), \
                "the kept part was fetched again:\n" + err

        # The game's program running while a new one is published (the game's build.txt
        # back to the bytes installed, which the run above could not replace).
        shutil.copy(installed, os.path.join(game, relative))
        with open(os.path.join(game, "stepora.exe"), "ab") as f:
            f.write(b"\0second build")
        publish()
        running = start_holder(options.wine, os.path.join(install, "stepora.exe"), [], env,
                               install)
        holders.append(running)
        code, out, err = update()
        assert code == 0, "the update failed while the game ran (%d):\n%s" % (code, err)
        check_installed(game, install)
        stop_holder(running)
        holders.remove(running)
        print("varnoq-update.exe waited for, reported and replaced files in use")
        return 0
    finally:
        for holder in holders:
            try:
                stop_holder(holder)
            except Exception:  # noqa: BLE001 - the cleanup goes on
                holder.kill()
        remove_run(options.wine, env, folder_name, root, install)


if __name__ == "__main__":
    sys.exit(main())
