#pragma once
// The names of the records the engine keeps at the top of the installation folder. They
// belong to the engine: a list line or package entry with such a name is never fetched,
// written, checked or deleted by the launcher, and the publisher refuses a game folder
// that holds one. Every record the engine adds from now on is named "varnoq-<what>".
//
// Written for both kinds of text (the launcher's wide strings, the publisher's UTF-8),
// header only, so that the publisher applies exactly the launcher's rule.
#include <array>
#include <string>
#include <string_view>
#include <type_traits>

namespace enginerecords {

template <typename Char> constexpr char32_t LowerAscii(Char c) {
    const auto code = static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(c));
    return code >= U'A' && code <= U'Z' ? code - U'A' + U'a' : code;
}

// Equal texts, ASCII letters compared without regard to case (as the engine's own file
// names compare).
template <typename A, typename B>
constexpr bool EqualsIgnoringAsciiCase(std::basic_string_view<A> a, std::basic_string_view<B> b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// The records of the engine that are not named "varnoq-...": the installed launch list,
// the package record and the install location's probe file.
inline constexpr std::array<std::string_view, 3> kFixedRecordNames{
    "launchmd5.txt", "launcher_package.txt", "checkdirexist.text"};
inline constexpr std::string_view kRecordPrefix = "varnoq-";

} // namespace enginerecords

// Whether a relative path (either separator) names one of the engine's records: at the
// top of the installation, "launchmd5.txt", the manifest's name (manifestName),
// "launcher_package.txt", "checkdirexist.text" or any name starting with "varnoq-"
// ("varnoq-release.txt" among them), letter case ignored.
template <typename Char>
constexpr bool NamesEngineRecord(std::basic_string_view<Char> path,
                                 std::basic_string_view<Char> manifestName) {
    using namespace enginerecords;
    for (Char c : path)
        if (c == Char('\\') || c == Char('/'))
            return false;
    if (!manifestName.empty() && EqualsIgnoringAsciiCase(path, manifestName))
        return true;
    for (std::string_view name : kFixedRecordNames)
        if (EqualsIgnoringAsciiCase(path, name))
            return true;
    return path.size() >= kRecordPrefix.size() &&
           EqualsIgnoringAsciiCase(path.substr(0, kRecordPrefix.size()), kRecordPrefix);
}

inline bool NamesEngineRecord(const std::wstring& path, const std::wstring& manifestName) {
    return NamesEngineRecord(std::wstring_view(path), std::wstring_view(manifestName));
}
