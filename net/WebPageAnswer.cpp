/*
 * Judges from the first bytes whether content is a web page, and keeps the verdict on the latest
 * body in the current thread's notes, where each new look replaces the last.
 */
#include "net/WebPageAnswer.h"

#include "platform/Files.h"
#include "sys/ThreadNotes.h"

#include <cctype>
#include <cstring>

void LookAtBodyStart(const char* data, size_t size) {
    CurrentThreadNotes().lastBodyWebPage = LooksLikeWebPage(data, size);
}

bool LastBodyBeganAsWebPage() {
    return CurrentThreadNotes().lastBodyWebPage;
}

void ForgetLastBodyStart() {
    CurrentThreadNotes().lastBodyWebPage = false;
}

bool LooksLikeWebPage(const char* data, size_t size) {
    size_t pos = 0;
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
        pos = 3;
    while (pos < size && std::isspace(static_cast<unsigned char>(data[pos])))
        ++pos;
    for (const char* start :
         {"<!doctype html", "<html", "<head", "<body", "<meta", "<title", "<script"}) {
        const size_t length = std::strlen(start);
        // pos never passes size, so the subtraction cannot wrap; an empty or blank body fits no
        // word here.
        if (size - pos < length)
            continue;
        bool same = true;
        // Only the data is lowered, so the words in the list must be lower case.
        for (size_t i = 0; i < length && same; ++i)
            same = std::tolower(static_cast<unsigned char>(data[pos + i])) == start[i];
        // The word ends there: "<header-data:" is no web page.
        if (same &&
            (size - pos == length || !std::isalnum(static_cast<unsigned char>(data[pos + length]))))
            return true;
    }
    return false;
}

bool FileLooksLikeWebPage(const std::wstring& path) {
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    if (!file)
        return false;
    char head[512];
    const int64_t got = file.Read(head, sizeof head);
    // An empty file or a read error gives false.
    return got > 0 && LooksLikeWebPage(head, static_cast<size_t>(got));
}
