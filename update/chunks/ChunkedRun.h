#pragma once
// What an update run knows about delta delivery: the release's index list (which game
// files have a blob index, and the index's size and SHA-256), the chunks the
// installation already holds, and each indexed queued file's plan.
#include "update/chunks/ChunkAssembly.h"
#include "update/signed/SignedFileList.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The name of the release's index list on the host and in the temporary folder.
inline constexpr const wchar_t* kChunkIndexListName = L"launchindex.txt";

struct ChunkedFilePlan {
    casync::BlobIndex index;
    std::unique_ptr<ChunkAssembly> assembly;
};

struct ChunkedRun {
    SignedFileList indexes; // by the launch list's path
    // Local paths of the files the installed list names and the new one does not, once
    // listed, and whether the seeds hold their chunks.
    std::vector<std::wstring> dropped;
    bool droppedListed = false;
    bool droppedCut = false;
    std::unique_ptr<ChunkSeeds> seeds;
    std::map<std::wstring, ChunkedFilePlan> plans;
};
