#include "sys/WindowsNames.h"

namespace {

template <class Char> unsigned long Code(Char c) {
    if constexpr (sizeof(Char) == 1)
        return static_cast<unsigned char>(c);
    else
        return static_cast<unsigned long>(c);
}

template <class Char> Char Upper(Char c) {
    return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

template <class Char> bool EqualsAscii(std::basic_string_view<Char> text, std::string_view ascii) {
    if (text.size() != ascii.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (Upper(text[i]) != static_cast<Char>(ascii[i]))
            return false;
    return true;
}

// A port number of COM and LPT: a digit, or superscript one, two or three (which
// Windows takes for the digits).
template <class Char> bool IsPortNumber(std::basic_string_view<Char> text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9')
        return true;
    const auto superscript = [](unsigned long c) { return c == 0xB9 || c == 0xB2 || c == 0xB3; };
    if constexpr (sizeof(Char) == 1)
        return text.size() == 2 && Code(text[0]) == 0xC2 && superscript(Code(text[1]));
    else
        return text.size() == 1 && superscript(Code(text[0]));
}

template <class Char> bool IsDeviceName(std::basic_string_view<Char> part) {
    std::basic_string_view<Char> base = part.substr(0, part.find(Char('.')));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (EqualsAscii(base, device))
            return true;
    return base.size() > 3 &&
           (EqualsAscii(base.substr(0, 3), "COM") || EqualsAscii(base.substr(0, 3), "LPT")) &&
           IsPortNumber(base.substr(3));
}

// Why Windows cannot hold one name; nullptr when it can.
template <class Char> const char* PartProblem(std::basic_string_view<Char> part) {
    for (const Char c : part) {
        if (Code(c) < 0x20)
            return "holds a control character";
        if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*')
            return "holds one of < > \" | ? *";
    }
    if (!part.empty() && (part.back() == '.' || part.back() == ' '))
        return "ends in a dot or a blank";
    if (IsDeviceName(part))
        return "is a device name";
    return nullptr;
}

template <class Char> std::basic_string<Char> FirstProblem(std::basic_string_view<Char> path) {
    size_t begin = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\')
            continue;
        const std::basic_string_view<Char> part = path.substr(begin, i - begin);
        begin = i + 1;
        // An empty part and "." or ".." are the other rules' business.
        if (part.empty() || EqualsAscii(part, ".") || EqualsAscii(part, ".."))
            continue;
        if (const char* why = PartProblem(part)) {
            std::basic_string<Char> text;
            for (const char* c = kWindowsCannotHoldName; *c; ++c)
                text += static_cast<Char>(*c);
            text += static_cast<Char>(' ');
            text += static_cast<Char>('(');
            text += part;
            text += static_cast<Char>(' ');
            for (const char* c = why; *c; ++c)
                text += static_cast<Char>(*c);
            text += static_cast<Char>(')');
            return text;
        }
    }
    return {};
}

} // namespace

std::string WindowsNameProblem(std::string_view path) {
    return FirstProblem(path);
}

std::wstring WindowsNameProblem(std::wstring_view path) {
    return FirstProblem(path);
}
