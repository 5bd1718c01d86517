/*
 * Hashes the files of one run of list entries and writes each verdict back into its entry.
 */
#include "update/lists/LaunchFileChecks.h"

void LaunchFileChecker::operator()(std::span<ListFileEntry<LaunchFileCheck>> entries) {
    // The constructing thread takes scratch 0 and the other one scratch 1, so they share no
    // buffers; a third thread would break this.
    Scratch& scratch = _scratches[std::this_thread::get_id() == _caller ? 0 : 1];
    LookedPaths(_installDir, entries, scratch.looked, scratch.paths);
    ComputeFileMd5s(scratch.paths, scratch.answers);
    for (size_t i = 0; i < scratch.looked.size(); ++i) {
        LaunchFileCheck& answer = scratch.looked[i]->answer;
        answer.result = scratch.answers[i].result;
        answer.matches = answer.result == FileMd5Result::Computed &&
                         Md5TextMatches(scratch.looked[i]->md5, scratch.answers[i].hexDigest);
    }
}
