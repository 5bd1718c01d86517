/*
 * Asks libcurl for the Date header of the handle's last request and parses it.
 */
#include "net/AnswerDate.h"

#include <ctime>

int64_t AnswerDateOf(CURL* handle) {
    curl_header* header = nullptr;
    if (!handle || curl_easy_header(handle, "Date", 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
        !header || !header->value)
        return 0;
    const time_t date = curl_getdate(header->value, nullptr);
    // An unreadable date comes as -1.
    return date > 0 ? static_cast<int64_t>(date) : 0;
}
