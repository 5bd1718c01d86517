#pragma once
// The launcher replacing itself at start: with a release key, a newer launcher that a
// verified manifest offers is fetched beside the program, checked by size and SHA-256
// and by its own --version, swapped in, and started with the same arguments and
// folder. Any failure leaves the running launcher in place to run on; the next start
// tries again.
#include <cstdint>
#include <string>
#include <vector>

struct SelfUpdateRequest {
    std::wstring resourceHost;    // the configured ResourceHost (hosts separated by ';')
    std::wstring versionFileName; // the manifest's name
    std::wstring releaseKey;      // the configured ReleaseKey (the built-in one when empty)
    // The configured ReleaseRootKey: with it (or with ReleaseKey as a root that trusts
    // only itself) the key statement names the keys the launcher's manifest is signed with.
    std::wstring releaseRootKey;
    // The game's folder when it is known at start (its record of the accepted key
    // statement is read there); empty: the statements are walked from the configured root.
    std::wstring installDir;
    std::wstring minimumRelease;        // the configured MinimumRelease
    int64_t ownVersion = 0;             // this launcher's version
    std::wstring program;               // this launcher's own file
    std::vector<std::string> arguments; // its arguments, after its own name
    std::wstring workDir;               // its current folder
};

enum class SelfUpdateOutcome {
    Off,       // no release key: a launcher never installs an unsigned launcher
    Current,   // nothing newer offered
    Restarted, // the new launcher runs; this one ends now
    Failed,    // logged; this launcher runs on
};

SelfUpdateOutcome UpdateLauncher(const SelfUpdateRequest& request);

// What a replacement left beside program: the launcher set aside (still ending, so
// tried for a few seconds) and parts of a fetch that did not finish.
void RemoveReplacedLauncher(const std::wstring& program);

// The names beside program that the replacement uses.
std::wstring SetAsideName(const std::wstring& program);
std::wstring PartName(const std::wstring& file);
