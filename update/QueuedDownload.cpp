/*
 * Empties the download queue front to back, making a local path and an address from each path and
 * MD5 text; an entry that is skipped does not stop the loop.
 */
#include "update/UpdateWorkflow.h"

#include "sys/FileHelpers.h"
#include "sys/Log.h"

bool UpdateWorkflow::PopQueuedFile(std::wstring& path, std::wstring& md5) {
    if (_downloadQueue.empty()) {
        path.clear();
        md5.clear();
        return false;
    }
    // Moved out before the pop destroys the front element.
    path = std::move(_downloadQueue.front().first);
    md5 = std::move(_downloadQueue.front().second);
    _downloadQueue.pop_front();
    return true;
}

void UpdateWorkflow::DownloadQueuedFiles() {
    std::wstring path;
    std::wstring md5;
    while (PopQueuedFile(path, md5))
        DownloadQueuedFile(path, md5);
}

void UpdateWorkflow::DownloadQueuedFile(const std::wstring& path, const std::wstring& md5) {
    if (SkipUnsafeEntry(path))
        return;
    if (_resourceHost.empty()) {
        // The relative address would be taken for a host name of its own.
        LogText(L"no resource host; not downloading " + path);
        return;
    }
    const std::wstring url = AppendVersionQuery(_resourceHost + path, md5);
    const std::wstring localPath = _installDir + path;
    const size_t slash = localPath.rfind(L'\\');
    // With C:\Game\data\a.bin the parent is C:\Game\data, made first so that the file has a folder
    // to land in.
    const std::wstring parent = slash == std::wstring::npos ? L"" : localPath.substr(0, slash);
    CreateDirectoryChain(parent);
    LogText(L"Downloading " + localPath + L" from " + url);
    // No result comes back here; BringInstallUpToDate runs VerifyLaunchFiles once the queue is
    // empty.
    if (_signed.accepted)
        DownloadSignedQueuedFile(path, url, localPath);
    else
        _transfer.DownloadWithProgress(localPath, url, -1);
}
