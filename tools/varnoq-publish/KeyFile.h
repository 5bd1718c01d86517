#pragma once
// The release key's file: read whole (it is small) and written only as a new file.
#include "Outcome.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace publish {

// Reads the key file into text; refuses a file too large to be a key.
Outcome ReadKeyFile(const std::filesystem::path& keyFile, std::string& text);

// Writes pem into a new file, readable by its owner only from the start; an existing
// file (a key or anything else) is never replaced. A failed write leaves no file.
Outcome WriteNewKeyFile(const std::filesystem::path& keyFile, const char* pem, std::size_t size);

} // namespace publish
