/*
 * Builds the releases as maps from list path to content. The later ones start from the first and
 * overwrite or add entries, so whatever they don't mention stays byte for byte the same and should
 * need no update.
 */
#include "tests/robust/Releases.h"

namespace robust {

const char* const kQueuedFile = "stepora_Data\\Managed\\Game.dll";

std::string Blob(uint32_t seed, size_t size) {
    std::string out(size, '\0');
    // The + 1 makes seed 0 start from 1; a state of zero would stay zero through all the shifts.
    // The same seed and size give the same bytes in each run.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x);
    }
    return out;
}

Release FirstRelease() {
    Release release;
    release.files = {
        {"stepora.exe", Blob(1, 40 * 1024)},
        {kQueuedFile, Blob(2, 300 * 1024)},
        {"stepora_Data\\level0", "level one\n"},
        {"stepora_Data\\StreamingAssets\\assets.bin", Blob(3, 100 * 1024)},
        {"Bin\\Sub Folder\\data file.dat", "a name with spaces\n"},
        {"readme.txt", "read me\n"},
    };
    return release;
}

Release SingleFilesRelease() {
    Release release = FirstRelease();
    release.files[kQueuedFile] = Blob(20, 310 * 1024);
    release.files["readme.txt"] = "read me, second edition\n";
    release.files["stepora_Data\\New\\added.bin"] = Blob(21, 50 * 1024);
    return release;
}

Release NewPackageRelease() {
    Release release = FirstRelease();
    // Also renames the package, since Publish builds vornet_2.zip from this number.
    release.mainmini = 2;
    release.files["stepora.exe"] = Blob(30, 45 * 1024);
    release.files[kQueuedFile] = Blob(31, 280 * 1024);
    release.files["stepora_Data\\StreamingAssets\\assets.bin"] = Blob(32, 90 * 1024);
    release.files["stepora_Data\\New\\added.bin"] = Blob(33, 20 * 1024);
    return release;
}

} // namespace robust
