#include "WholeNumber.h"

namespace publish {

bool ParsePositiveNumber(const std::string& text, long long most, long long& value) {
    if (text.empty() || text.size() > 18 || text[0] == '0')
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= most;
}

} // namespace publish
