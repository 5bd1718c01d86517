#pragma once
// The client package: one zip archive with every game file, written with minizip's
// zip interface. Entries are deflated here (raw mode) so that a file whose first
// megabyte does not shrink is stored instead, which keeps already compressed game data
// fast to pack and to unpack.
#include "GameTree.h"
#include "Outcome.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace publish {

// The package of an earlier release and the launch list it was packed from.
struct EarlierPackage {
    std::filesystem::path path;              // empty: none
    std::map<std::string, std::string> md5s; // its list: path -> md5
};

// Writes files into a new archive at path (which must not be open elsewhere), with
// comment as the archive's comment. A file that the earlier package's list names with
// the same MD5, and whose entry there has its name, size and CRC-32 (files hashed
// already), is copied over as it is, compressed bytes and all; every other file is
// compressed here. copied counts the entries copied over. Fails when a file cannot be
// read or no longer has the size and MD5 it was listed with. Stops early when cancel
// becomes true.
Outcome WritePackage(const std::vector<GameFile>& files, const std::filesystem::path& path,
                     int level, const std::string& comment, const std::atomic<bool>& cancel,
                     const EarlierPackage& earlier, std::size_t& copied);

// The archive comment of an existing package; empty when it cannot be read.
std::string ReadPackageComment(const std::filesystem::path& path);

} // namespace publish
