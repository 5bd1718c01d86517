/*
 * Turns a manifest's text entries into typed fields and stops at the first bad one.
 * ReadSignedManifest goes through the entries in a fixed order, and Digest reads each size and
 * SHA-256 pair through Entry. On false, out may be partly filled, so it counts only after true.
 */
#include "update/signed/SignedManifest.h"

namespace {

bool Entry(const KeyValueMap& manifest, const wchar_t* key, std::wstring& value) {
    const auto it = manifest.find(key);
    if (it == manifest.end())
        return false;
    value = it->second;
    return true;
}

bool Digest(const KeyValueMap& manifest, const wchar_t* sizeKey, const wchar_t* shaKey,
            SignedDigest& out, std::wstring& problem) {
    std::wstring size, sha;
    // A missing entry and one that does not parse end alike, with the key itself as problem.
    if (!Entry(manifest, sizeKey, size) || !ParseByteCount(size, out.size)) {
        problem = sizeKey;
        return false;
    }
    if (!Entry(manifest, shaKey, sha) || !ParseSha256Text(sha, out.sha256)) {
        problem = shaKey;
        return false;
    }
    return true;
}

} // namespace

bool IsPlainFileName(const std::wstring& name) {
    // Dots are refused only as the whole name: "a..b" passes, "lists/a.txt" fails at the slash.
    if (name.empty() || name == L"." || name == L".." || name.size() > 200)
        return false;
    for (wchar_t c : name) {
        const bool allowed = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                             (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' || c == L'_';
        if (!allowed)
            return false;
    }
    return true;
}

bool ReadSignedManifest(const KeyValueMap& manifest, SignedManifest& out, std::wstring& problem) {
    std::wstring release;
    uint64_t number = 0;
    if (!Entry(manifest, L"release", release) || !ParseByteCount(release, number)) {
        problem = L"release";
        return false;
    }
    // Only parsed here; RefusalOfVerifiedRelease applies the bounds.
    out.release = static_cast<int64_t>(number);
    if (!Digest(manifest, L"launchsize", L"launchsha256", out.launchList, problem))
        return false;
    // Entry writes straight into out, so a refused name stays there.
    if (!Entry(manifest, L"sha256list", out.sha256ListName) ||
        !IsPlainFileName(out.sha256ListName)) {
        problem = L"sha256list";
        return false;
    }
    if (!Digest(manifest, L"sha256listsize", L"sha256listsha256", out.sha256List, problem))
        return false;
    return Digest(manifest, L"packagesize", L"packagesha256", out.package, problem);
}
