#pragma once
// The extraction's report lines: printed to standard output and handed to LogText.

// printf-style; the text ends with "\n", which LogText does not receive.
void ExtractReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
