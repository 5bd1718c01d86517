#pragma once
// The scratch folder the fuzz entries work in, and what they check it with.
#include "tests/support/TempDir.h"

#include <map>
#include <string>

namespace fuzzentry {

// A private folder for this process (created once, removed at exit), with a TMP folder
// of its own ("<root>/tmp").
const std::string& WorkRoot();

// Points TMP at "<root>/tmp" for the scope, so that the engine's downloaded copies stay
// in the work folder; the previous value comes back afterwards.
class WorkTmpScope {
public:
    WorkTmpScope();

private:
    testsupport::EnvScope m_tmp;
};

// Every entry below folder (relative path -> "folder", "link" or the file's bytes).
std::map<std::string, std::string> TreeOf(const std::string& folder);

// Lists what changed from before to after, except below the allowed relative folder
// ("" for none); "" when nothing did.
std::string TreeChanges(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after,
                        const std::string& allowedFolder);

void WriteBytes(const std::string& path, const std::string& bytes);
void ResetFolder(const std::string& path); // empty and present

} // namespace fuzzentry
