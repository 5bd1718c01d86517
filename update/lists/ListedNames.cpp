#include "update/lists/ListedNames.h"

#include "update/lists/ListTextHash.h"

#include <algorithm>

namespace {

void SortUnique(std::vector<uint64_t>& hashes) {
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
}

bool Contains(const std::vector<uint64_t>& sorted, uint64_t hash) {
    return std::binary_search(sorted.begin(), sorted.end(), hash);
}

} // namespace

std::wstring ListedNames::LooseForm(const std::wstring& path) {
    std::wstring form = path;
    for (wchar_t& c : form) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        else if (c == L'/')
            c = L'\\';
        else if (c >= 0x80)
            c = 0xFFFF;
    }
    return form;
}

HostTextRead ListedNames::Read(const std::wstring& listPath,
                               const std::function<bool(const std::wstring&)>& admit) {
    m_spellings.clear();
    m_loose.clear();
    const HostTextRead read = ForEachHostTextEntry(
        listPath, L':', kLaunchListLimits, [&](std::wstring&& path, std::wstring&&, uint32_t) {
            if (!admit(path))
                return;
            m_spellings.push_back(ListTextHash(path));
            m_loose.push_back(ListTextHash(LooseForm(path)));
        });
    if (read != HostTextRead::Read) {
        m_spellings.clear();
        m_loose.clear();
        return read;
    }
    Seal();
    return read;
}

void ListedNames::Add(const std::wstring& path) {
    m_spellings.push_back(ListTextHash(path));
    m_loose.push_back(ListTextHash(LooseForm(path)));
}

void ListedNames::Seal() {
    SortUnique(m_spellings);
    SortUnique(m_loose);
}

bool ListedNames::HasSpelling(const std::wstring& path) const {
    return Contains(m_spellings, ListTextHash(path));
}

bool ListedNames::MayName(const std::wstring& path) const {
    return Contains(m_loose, ListTextHash(LooseForm(path)));
}
