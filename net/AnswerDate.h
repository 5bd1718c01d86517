#pragma once
#include <curl/curl.h>

#include <cstdint>

// The Date header of the transfer's answer, in seconds since 1970; 0 without one.
int64_t AnswerDateOf(CURL* handle);
