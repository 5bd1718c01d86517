// The game update's side of the key chain: its key files come from the preferred
// resource host through the run's own transfer, and the accepted statement is recorded
// beside the game (see ReleaseKeyChoice).
#include "update/UpdateWorkflow.h"

#include "net/BodyCheck.h"
#include "net/FailuresToldByCaller.h"
#include "net/WebPageAnswer.h"
#include "platform/Files.h"
#include "sys/FileHelpers.h"
#include "update/signed/ReleaseKeyChoice.h"
#include "update/signed/SmallFile.h"

bool UpdateWorkflow::FetchKeyFile(const std::wstring& name, const std::wstring& query,
                                  uint64_t limit, std::string& bytes) {
    const std::wstring host = _hosts.Empty() ? _config.ResourceHost : _hosts.Preferred();
    std::wstring tempName = name;
    for (wchar_t& c : tempName)
        if (c == L'/')
            c = L'-';
    const std::wstring path = TempPath(L"\\" + tempName);
    BodySizeLimit bodyLimit(limit);
    // A site without a statement answers 404, which is no error; any other failure is
    // told by the refusal that names it.
    FailuresToldByCaller quiet;
    const bool fetched =
        _transfer.DownloadFile(host + name + query, path, &bodyLimit, &_hosts) == 0;
    // A real key file never begins like a web page; a 404's page is no answer at all.
    if (fetched)
        NoteWebPage(path);
    const bool read = fetched && !FileLooksLikeWebPage(path) && ReadSmallFile(path, limit, bytes);
    platform::DeleteFile(path);
    return read;
}

bool UpdateWorkflow::ChooseReleaseKeys(std::wstring& problem) {
    KeyChainPlace place;
    place.anchor = _signed.publicKey;
    place.keySetting = _signed.keySetting;
    place.installDir = _installDir;
    ReleaseKeyChoice choice;
    const KeyFileFetch fetch = [this](const std::wstring& name, const std::wstring& query,
                                      uint64_t limit, std::string& bytes) {
        return FetchKeyFile(name, query, limit, bytes);
    };
    if (!ChooseReleaseKeysFrom(fetch, place, choice, problem))
        return false;
    _signed.releaseKeys = choice.keys;
    _signed.releaseKeysName = choice.keysName;
    return true;
}
