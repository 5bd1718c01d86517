#pragma once
// "?v=" and the low 32 bits of the current time as a signed number: a new address
// every second, so no cache between the launcher and the host answers with an old copy
// of a file that changes in place (the manifest, the key statement).
#include <string>

std::wstring FreshQuery();
