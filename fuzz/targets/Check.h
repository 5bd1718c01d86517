#pragma once
// A broken check is a crash for libFuzzer: it keeps the input and reports it.
#include <cstdio>
#include <cstdlib>
#include <string>

inline void CheckFuzzResult(const std::string& problem) {
    if (problem.empty())
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", problem.c_str());
    std::abort();
}
