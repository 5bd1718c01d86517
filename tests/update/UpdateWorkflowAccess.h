/*
 * Hands tests references to the internal state of an UpdateWorkflow, so that they can set up what
 * a single step needs and inspect what it left, without a whole run.
 */
#pragma once
// Reaches the engine's members for tests of single steps.
#include "update/UpdateWorkflow.h"

class UpdateWorkflowTest {
public:
    static std::wstring& InstallDir(UpdateWorkflow& w) { return w._installDir; }
    static std::wstring& ResourceHost(UpdateWorkflow& w) { return w._resourceHost; }
    static KeyValueMap& ChangedEntries(UpdateWorkflow& w) { return w._changedEntries; }
    static VersionInfo& Ver(UpdateWorkflow& w) { return w._ver; }
    static std::wstring& NewLaunchListPath(UpdateWorkflow& w) { return w._newLaunchListPath; }
    // Appends directly, with no check for a path that is already queued.
    static void Queue(UpdateWorkflow& w, const std::wstring& path, const std::wstring& md5) {
        w._downloadQueue.emplace_back(path, md5);
    }
    static size_t QueueSize(const UpdateWorkflow& w) { return w._downloadQueue.size(); }
    static const std::set<std::wstring>& FailedFetches(const UpdateWorkflow& w) {
        return w._failedFetches;
    }
};
