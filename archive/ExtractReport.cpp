/*
 * Sizes the formatted text with a first pass, fills a string of that length, then prints and logs
 * it.
 */
#include "archive/ExtractReport.h"

#include "platform/Text.h"
#include "sys/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void ExtractReport(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring uses up a va_list; the copy keeps args fresh for the second pass.
    va_list sizing;
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(line.data(), line.size() + 1, format, args);
    va_end(args);

    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    LogText(platform::FromUtf8(line));
}
