#pragma once
// Which published manifest's package an installation has received: a small file beside
// the installation. A list that the package cannot satisfy (a wrong MD5 text, a file the
// package lacks) would otherwise fetch the whole package again at every start; with
// the record, later starts against the same manifest fetch only the failing files.
#include <string>

// The MD5 of a fetched file (the manifest, the launch list) as 32 lower-case
// hexadecimal digits; empty when it cannot be read.
std::wstring ManifestDigest(const std::wstring& manifestPath);

// Whether the record in installDir names manifestDigest and, unless listDigest is empty,
// listDigest (the launch list the package was installed against: a list the operator
// repairs under the same manifest is another failure). A missing, unreadable or garbled
// record names nothing.
bool PackageRecordNames(const std::wstring& installDir, const std::wstring& manifestDigest,
                        const std::wstring& listDigest);

// Records that the package of this manifest and list is installed (written whole or not
// at all).
bool WritePackageRecord(const std::wstring& installDir, const std::wstring& manifestDigest,
                        const std::wstring& listDigest);
