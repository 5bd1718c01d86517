#pragma once
// The scratch folder the fuzz entries work in, and what they check it with.
#include <map>
#include <string>

namespace fuzzentry {

// A private folder for this process (created once, removed at exit), with TMP pointing
// into it ("<root>/tmp") so that the engine's logs and downloaded copies stay there.
const std::string& WorkRoot();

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
