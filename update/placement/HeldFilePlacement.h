#pragma once
// Puts a single file whose whole body arrived in memory into its place, with the same
// safety as a file streamed to disk: written under its temporary name beside its place
// (emptied or made first), checked against the list's MD5 text where one is given, and
// only then moved over the installed copy. Whatever fails leaves the installed copy as it
// was and nothing beside it.
#include "net/HttpDownloader.h"

#include <string>

struct HeldFile {
    std::wstring path;      // as the list names it (logs, the run's failures)
    std::wstring localPath; // its place in the installation
    std::wstring partPath;  // the temporary name beside it
    std::wstring md5;       // the list's MD5 text; not an MD5: the body is not checked
    HeldBody body;
};

enum class PlacementOutcome {
    Placed,
    WriteFailed,    // the part could not be written whole: reported as a failed transfer
    DigestMismatch, // the body is not what the list says
    NotPlaced,      // the part could not be made or moved (logged only, as before)
    InUse,          // another program holds the installed copy; the part is kept
};

PlacementOutcome PlaceHeldFile(const HeldFile& file);
