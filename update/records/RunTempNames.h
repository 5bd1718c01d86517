#pragma once
// The names of what a run keeps in the temporary folder (the fetched manifest and lists,
// staged records). They carry a key of the installation folder, so two games of one user
// (two installations) never share a temporary file, and one installation's run, which
// holds its lock, never meets another run's file.
#include <string>

// The temporary folder followed by "\varnoq-<key>-" and name (name without a leading
// backslash; one is dropped when given). The key is 16 hexadecimal digits taken from
// installDir without regard to ASCII case, as Windows names folders.
std::wstring RunTempPath(const std::wstring& installDir, const std::wstring& name);
