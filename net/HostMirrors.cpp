/*
 * Keeps distinct base addresses in a fixed order and the index of the one to ask first, both under
 * one mutex. Alternatives rewrites an address onto each base, and Answered moves the index to the
 * base that replied, which changes what the next Alternatives puts first.
 */
#include "net/HostMirrors.h"

#include <algorithm>

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

} // namespace

HostMirrors::HostMirrors(std::vector<std::wstring> bases) {
    for (std::wstring& base : bases)
        if (!base.empty() && std::find(_bases.begin(), _bases.end(), base) == _bases.end())
            _bases.push_back(std::move(base));
}

// A mutex cannot be copied, so the new object gets its own and reads the other's data under the
// other's lock.
HostMirrors::HostMirrors(const HostMirrors& other) {
    std::lock_guard<std::mutex> lock(other._mutex);
    _bases = other._bases;
    _preferred = other._preferred;
}

HostMirrors& HostMirrors::operator=(const HostMirrors& other) {
    if (this == &other)
        return *this;
    // Takes both locks together, so that two objects assigned to each other at once cannot
    // deadlock.
    std::scoped_lock lock(_mutex, other._mutex);
    _bases = other._bases;
    _preferred = other._preferred;
    return *this;
}

std::vector<std::wstring> HostMirrors::SplitList(const std::wstring& list) {
    std::vector<std::wstring> bases;
    size_t begin = 0;
    while (begin <= list.size()) {
        size_t end = list.find(L';', begin);
        if (end == std::wstring::npos)
            end = list.size();
        size_t first = begin;
        size_t last = end;
        while (first < last && IsBlank(list[first]))
            ++first;
        while (last > first && IsBlank(list[last - 1]))
            --last;
        std::wstring base = list.substr(first, last - first);
        if (!base.empty() && std::find(bases.begin(), bases.end(), base) == bases.end())
            bases.push_back(std::move(base));
        // After the last item this is size() + 1, which ends the loop; for "a;" the second round
        // starts at 2 and finds an empty item.
        begin = end + 1;
    }
    return bases;
}

bool HostMirrors::Empty() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _bases.empty();
}

size_t HostMirrors::Size() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _bases.size();
}

std::wstring HostMirrors::Preferred() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _bases.empty() ? std::wstring() : _bases[_preferred];
}

// The caller must hold _mutex, which is not recursive: calling Size() here would lock it again.
// The size of _bases stands for no match.
size_t HostMirrors::BaseOf(const std::wstring& url) const {
    size_t found = _bases.size();
    for (size_t i = 0; i < _bases.size(); ++i)
        if (url.compare(0, _bases[i].size(), _bases[i]) == 0 &&
            (found == _bases.size() || _bases[i].size() > _bases[found].size()))
            found = i;
    return found;
}

std::vector<std::wstring> HostMirrors::Alternatives(const std::wstring& url) const {
    std::lock_guard<std::mutex> lock(_mutex);
    const size_t base = BaseOf(url);
    if (base == _bases.size())
        return {url};
    const std::wstring rest = url.substr(_bases[base].size());
    // With bases "a/" and "b/" and the second preferred, "a/x" gives "b/x", then "a/x".
    std::vector<std::wstring> urls{_bases[_preferred] + rest};
    for (size_t i = 0; i < _bases.size(); ++i)
        if (i != _preferred)
            urls.push_back(_bases[i] + rest);
    return urls;
}

void HostMirrors::Answered(const std::wstring& url) {
    std::lock_guard<std::mutex> lock(_mutex);
    const size_t base = BaseOf(url);
    // An address outside the list leaves the preference as it was.
    if (base != _bases.size())
        _preferred = base;
}
