#pragma once
// The MD5 check of the files a launch list names, as a pass over the list takes it
// (ListFileLookUps.h): the files of each run of entries are read in batches (FileMd5.h)
// and their digests compared with the list's MD5 texts, on either of the pass's two
// threads.
#include "update/digests/FileMd5.h"
#include "update/lists/ListFileLookUps.h"

#include <span>
#include <string>
#include <thread>
#include <vector>

// What the check found of one file.
struct LaunchFileCheck {
    FileMd5Result result = FileMd5Result::NotOpened;
    bool matches = false; // the digest equals the list's MD5 text
};

// The pass's lookMany: made on the thread that runs the pass, and lives as long as it.
// Each of the two threads has a scratch kept for the whole pass, so that the paths and
// the digests' texts keep their room from run to run (thread_local ones crashed the
// Windows build under Wine when the thread ended).
class LaunchFileChecker {
public:
    explicit LaunchFileChecker(const std::wstring& installDir)
        : _installDir(installDir), _caller(std::this_thread::get_id()) {}
    LaunchFileChecker(const LaunchFileChecker&) = delete;
    LaunchFileChecker& operator=(const LaunchFileChecker&) = delete;

    void operator()(std::span<ListFileEntry<LaunchFileCheck>> entries);

private:
    struct Scratch {
        std::vector<ListFileEntry<LaunchFileCheck>*> looked;
        std::vector<std::wstring> paths;
        std::vector<FileMd5Answer> answers;
    };

    const std::wstring _installDir;
    const std::thread::id _caller;
    Scratch _scratches[2];
};
