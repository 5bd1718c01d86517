#!/usr/bin/env python3
"""The three shipped programs as files: each carries its manifest (no elevation,
Windows 7 to 11, Per-Monitor V2, long paths, Common Controls 6) and its version
information, read back from the .exe's resources; its import table names only
libraries the system loads from System32 whatever lies beside the program (the others
are delay-loaded); and under Wine a bcrypt.dll or crypt32.dll planted beside it is never
loaded, while a program without that start does load the planted one.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

PROGRAMS = {
    "varnoq-downloader": "\\x4e0b\\x8f7d\\x5de5\\x5177",  # 下载工具, as windres writes it
    "varnoq-update": "Varnoq game update without a window",
    "varnoq-publish": "Varnoq release publisher",
}
VERSION = "1.0.0.19"
# KnownDLLs of every Windows from 7 on: always mapped from System32.
KNOWN_DLLS = {"advapi32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
              "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "ws2_32.dll"}
DELAY_LOADED = {"bcrypt.dll", "crypt32.dll", "gdiplus.dll", "urlmon.dll"}
MANIFEST_PARTS = [
    'level="asInvoker"', 'uiAccess="false"',
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
    ">PerMonitorV2, PerMonitor</dpiAwareness>", ">true/pm</dpiAware>",
    ">true</longPathAware>",
    'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
]

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def resources(windres, exe):
    out = subprocess.run([windres, "-i", exe, "-O", "rc"], check=True, capture_output=True,
                         text=True, errors="replace").stdout
    # The manifest comes back as quoted lines with doubled quotes.
    manifest = ""
    at = out.find("1 24 /* RT_MANIFEST */")
    if at >= 0:
        block = out[at:out.find("END", at)]
        manifest = "".join(re.findall(r'^\s*"(.*)"\s*$', block, re.M))
        manifest = manifest.replace('""', '"').replace("\\n", "\n")
    return out, manifest


def check_resources(windres, exe, name, description, launcher_version):
    rc, manifest = resources(windres, exe)
    check(manifest, name + ": no manifest (resource 1 of type 24)")
    for part in MANIFEST_PARTS:
        check(part in manifest, name + ": manifest lacks " + part)
    check(re.search(r"^1 VERSIONINFO", rc, re.M), name + ": no VERSIONINFO")
    commas = r",\s*".join(VERSION.split("."))
    check(re.search(r"FILEVERSION " + commas, rc) and re.search(r"PRODUCTVERSION " + commas, rc),
          name + ": fixed version is not " + VERSION)
    for key, value in [("ProductName", '"Varnoq downloader"'),
                       ("ProductVersion", '"' + VERSION + '"'),
                       ("FileVersion", '"' + VERSION + '"'),
                       ("OriginalFilename", '"' + name + '.exe"'),
                       ("FileDescription", description),
                       # The launcher's own number, that a newer launcher must pass.
                       ("LauncherVersion", '"' + launcher_version + '"')]:
        check(re.search(r'VALUE "%s", L?"?%s' % (key, re.escape(value.strip('"'))), rc),
              "%s: version information lacks %s = %s" % (name, key, value))


def check_imports(objdump, exe, name):
    dump = subprocess.run([objdump, "-p", exe], check=True, capture_output=True,
                          text=True).stdout
    imported = {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)}
    check(imported, name + ": no import table read")
    for dll in sorted(imported - KNOWN_DLLS):
        check(False, name + ": imports %s at load time (looked for beside the program)" % dll)
    data = open(exe, "rb").read().lower()
    check(any(dll.encode() in data for dll in DELAY_LOADED),
          name + ": names no delay-loaded library")


def wine_run(args, cwd):
    # Wine prefers its own builtin libraries; Windows takes a file it finds first.
    overrides = os.environ.get("WINEDLLOVERRIDES", "")
    env = dict(os.environ, WINEDEBUG="-all",
               WINEDLLOVERRIDES=(overrides + ";" if overrides else "") + "bcrypt,crypt32=n,b")
    return subprocess.run(["wine"] + args, cwd=cwd, env=env, capture_output=True,
                          timeout=240)


def check_planted(bin_dir, planted, loader, drive_c):
    work = tempfile.mkdtemp(prefix="varnoq-planted-", dir=drive_c)
    try:
        for dll in ("bcrypt.dll", "crypt32.dll"):
            shutil.copy(planted, os.path.join(work, dll))
        # The control: the default search takes the planted library from the folder.
        shutil.copy(loader, os.path.join(work, "LoadsBcrypt.exe"))
        wine_run(["LoadsBcrypt.exe"], work)
        mark = os.path.join(work, "planted-library-loaded.txt")
        check(os.path.exists(mark), "the control program did not load the planted library: "
              "the runs below would show nothing")
        if os.path.exists(mark):
            os.remove(mark)
        # varnoq-publish.exe digests every file (bcrypt) and varnoq-update.exe --help
        # starts as far as its first output.
        for exe in ("varnoq-publish.exe", "varnoq-update.exe"):
            shutil.copy(os.path.join(bin_dir, exe), work)
        game = os.path.join(work, "game")
        os.makedirs(game)
        with open(os.path.join(game, "stepora.exe"), "wb") as f:
            f.write(b"game")
        result = wine_run(["varnoq-publish.exe", "game", "site", "--cdn",
                           "http://127.0.0.1:1/"], work)
        check(result.returncode == 0, "varnoq-publish.exe beside planted libraries failed: " +
              result.stderr.decode("utf-8", "replace"))
        check(os.path.isfile(os.path.join(work, "site", "varnoq-releases", "1", "launchmd5.txt")),
              "varnoq-publish.exe wrote no launch list")
        check(not os.path.exists(mark), "varnoq-publish.exe loaded the planted library")
        result = wine_run(["varnoq-update.exe", "--help"], work)
        check(not os.path.exists(mark), "varnoq-update.exe loaded the planted library")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--windres", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--planted", required=True)
    parser.add_argument("--loader", required=True)
    parser.add_argument("--drive-c", required=True)
    parser.add_argument("--launcher-version", required=True)
    args = parser.parse_args()
    for name, description in PROGRAMS.items():
        exe = os.path.join(args.bin, name + ".exe")
        if not os.path.isfile(exe):
            failures.append("missing: " + exe)
            continue
        check_resources(args.windres, exe, name, description, args.launcher_version)
        check_imports(args.objdump, exe, name)
    check_planted(args.bin, args.planted, args.loader, args.drive_c)
    for failure in failures:
        print("FAIL: " + failure)
    print("%d problems" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
