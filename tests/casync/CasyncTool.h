#pragma once
// Debian's casync, run on real files in a temporary folder: the peer whose indexes and
// stores ours must match.
#include "archive/casync/BlobIndex.h"
#include "tests/casync/RandomBytes.h"

#include <cstdint>
#include <string>

namespace testsupport {

// Runs a shell command line; its exit status (0 on success).
int RunCommand(const std::string& commandLine);
// A command line word quoted for the shell.
std::string ShellWord(const std::string& word);
// `casync make --digest=sha256 --store=STORE INDEX FILE`; the index's bytes, "" on failure.
std::string CasyncMake(const std::string& store, const std::string& indexPath,
                       const std::string& file);
// `casync extract --store=STORE [--seed=SEED] INDEX OUT`: 0 when it succeeded.
int CasyncExtract(const std::string& store, const std::string& indexPath, const std::string& out,
                  const std::string& seed = "");

} // namespace testsupport
