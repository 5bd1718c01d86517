#pragma once
// Whole numbers as the publisher's options and the site's own files write them.
#include <string>

namespace publish {

// Decimal digits only, no sign, blank or leading zero, from 1 to most (at most
// 999999999999999999); false for anything else.
bool ParsePositiveNumber(const std::string& text, long long most, long long& value);

} // namespace publish
