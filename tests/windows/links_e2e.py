#!/usr/bin/env python3
"""Runs test_links_win32.exe under Wine, each case on a fresh layout with folder links.

Wine makes no links itself (CreateSymbolicLinkW makes nothing, junctions cannot be set),
but shows a host link to a folder inside its drive as a reparse point: the links are
made here, on the host, inside the prefix's C: drive.
"""
import argparse
import os
import shutil
import subprocess
import sys
import uuid

from update_exe_e2e import wine_prefix


def make_layout(root):
    os.makedirs(os.path.join(root, "tovr", "real"))
    os.makedirs(os.path.join(root, "outside"))
    os.makedirs(os.path.join(root, "empty"))
    os.makedirs(os.path.join(root, "other"))
    with open(os.path.join(root, "tovr", "real", "file.txt"), "w") as f:
        f.write("inside")
    with open(os.path.join(root, "outside", "victim.txt"), "w") as f:
        f.write("outside")
    os.symlink(os.path.join(root, "outside"), os.path.join(root, "tovr", "linked"))
    os.symlink(os.path.join(root, "empty"), os.path.join(root, "tovr", "emptylink"))
    os.symlink(os.path.join(root, "outside"), os.path.join(root, "other", "linked"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--test", required=True, help="test_links_win32.exe")
    parser.add_argument("--wine", default="wine")
    options = parser.parse_args()
    prefix = wine_prefix()
    if not prefix:
        return 1
    listed = subprocess.run([options.wine, options.test, "--gtest_list_tests"],
                            capture_output=True, timeout=240, check=True)
    cases, suite = [], ""
    for line in listed.stdout.decode().replace("\r", "").splitlines():
        if not line.startswith(" "):
            suite = line.strip()
        elif line.strip():
            cases.append(suite + line.strip().split()[0])
    assert cases, "no test cases listed"
    failed = []
    for case in cases:
        tag = "varnoq-links-" + uuid.uuid4().hex[:8]
        root = os.path.join(prefix, "drive_c", tag)
        try:
            make_layout(root)
            env = dict(os.environ, VARNOQ_LINKS_ROOT="C:\\" + tag)
            result = subprocess.run([options.wine, options.test, "--gtest_filter=" + case],
                                    env=env, capture_output=True, timeout=240)
            output = result.stdout.decode("utf-8", "replace").replace("\r", "")
            print(output)
            if result.returncode != 0:
                failed.append(case)
            # Whatever the case did, the links' targets are still there.
            with open(os.path.join(root, "outside", "victim.txt")) as f:
                if f.read() != "outside":
                    failed.append(case + " (a link's target changed)")
            if not os.path.isdir(os.path.join(root, "empty")):
                failed.append(case + " (a link's empty target went)")
        finally:
            for folder, _, _ in os.walk(root):
                os.chmod(folder, 0o755)
            shutil.rmtree(root, ignore_errors=True)
    if failed:
        print("FAILED: " + ", ".join(failed), file=sys.stderr)
        return 1
    print("%d cases passed" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())
