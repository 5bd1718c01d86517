#pragma once
// The hosts that serve one tree (the resource hosts of the configuration, or the
// manifest's cdn and its mirrors), in the order they are tried. A download whose address
// begins with one of them may be fetched from any of them; the one that answered last is
// asked first from then on, so a host that is down costs one refused connection per run,
// not one per file.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

class HostMirrors {
public:
    HostMirrors() = default;
    explicit HostMirrors(std::vector<std::wstring> bases);
    HostMirrors(const HostMirrors& other);
    HostMirrors& operator=(const HostMirrors& other);

    // The bases of a list separated by ';' (blanks around each are dropped, empty items
    // are skipped, a base named twice counts once).
    static std::vector<std::wstring> SplitList(const std::wstring& list);

    bool Empty() const;
    size_t Size() const;
    // The base asked first (empty when there is none).
    std::wstring Preferred() const;
    // The addresses to try for url, preferred host first: url itself when it begins
    // with none of the bases, else its rest after the longest base it begins with, on
    // each base.
    std::vector<std::wstring> Alternatives(const std::wstring& url) const;
    // The base of an address that answered becomes the one asked first.
    void Answered(const std::wstring& url);

private:
    // Index of the longest base url begins with, or Size() when none.
    size_t BaseOf(const std::wstring& url) const;

    mutable std::mutex _mutex; // transfers under way together ask from threads of their own
    std::vector<std::wstring> _bases;
    size_t _preferred = 0;
};
