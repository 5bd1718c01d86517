/*
 * Builds the text of a script that looks a function up by name on window and applies it to an
 * array of strings. FunctionCallScript passes the name and each argument through
 * JsonStringLiteral, which escapes one wide character at a time, so the pieces can be joined with
 * plain commas and brackets.
 */
#include "platform/ui/ScriptCall.h"

#include <cstdint>
#include <cstdio>

namespace platform::ui {

namespace {

void AppendEscape(std::string& out, uint32_t unit) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(unit & 0xFFFF));
    out += buffer;
}

} // namespace

std::string JsonStringLiteral(const std::wstring& text) {
    std::string out = "\"";
    for (const wchar_t ch : text) {
        const uint32_t c = static_cast<uint32_t>(ch);
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else if (c <= 0xFFFF)
            AppendEscape(out, c); // controls, DEL, U+2028/2029 and all other BMP text
        else if (c <= 0x10FFFF) {
            // U+1F600 leaves 0xF600 after the subtraction: the upper bits give 0xD83D, the low ten
            // 0xDE00. Where wchar_t has 16 bits the two halves arrive separately and take the
            // branch above.
            AppendEscape(out, 0xD800 + ((c - 0x10000) >> 10));
            AppendEscape(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        } else
            AppendEscape(out, 0xFFFD); // not a character
    }
    out += '"';
    return out;
}

std::string FunctionCallScript(const std::wstring& name, const std::vector<std::wstring>& args) {
    std::string list = "[";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i)
            list += ',';
        list += JsonStringLiteral(args[i]);
    }
    list += ']';
    return "(function(n,a){try{var f=window[n];if(typeof f==='function')f.apply(window,a);}"
           "catch(e){}})(" +
           JsonStringLiteral(name) + "," + list + ");";
}

} // namespace platform::ui
