#pragma once
// The file that holds one registry key's values, in the key's folder:
//   varnoq-registry 1
//   <name as hex>:<type>:<data as hex>      (one line per value)
// A line that does not parse is a missing value; a file with a bad first line, or
// one that cannot be read, is a key without values. Writes replace the file
// atomically under a lock on the key's folder.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::registry {

inline constexpr const char* kValuesFileName = "#values";

struct StoredValue {
    std::string name; // UTF-8, as first written
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

std::vector<StoredValue> ReadValues(const std::string& file);

// The value whose name equals name without regard to case, or null.
const StoredValue* FindValue(const std::vector<StoredValue>& values, const std::string& name);
StoredValue* FindValue(std::vector<StoredValue>& values, const std::string& name);

// Reads the values, lets change edit them and, when it returns 0, writes them back.
// Returns change's result or the Windows code of the failed write.
long UpdateValues(const std::string& file,
                  const std::function<long(std::vector<StoredValue>&)>& change);

} // namespace platform::registry
