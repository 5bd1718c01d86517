// libFuzzer target: see fuzzentry::CasyncFormats (tests/robust/FuzzEntries.h).
#include "fuzz/targets/Check.h"
#include "tests/robust/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The entry answers with a problem text: empty lets fuzzing go on, anything else aborts.
    CheckFuzzResult(fuzzentry::CasyncFormats(data, size));
    return 0;
}
