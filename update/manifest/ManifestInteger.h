#pragma once
#include <cstdint>
#include <string>

// Reads a manifest number as the C library's wcstol does with base 10: leading white
// space skipped, an optional sign, digits up to the first non-digit; no digits give 0.
// A value beyond the 32-bit range is clamped to the nearest limit.
int32_t ParseManifestInteger(const std::wstring& text);
