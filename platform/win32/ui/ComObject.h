#pragma once
// The reference count every COM object of the window layer shares: the object deletes
// itself when the last reference goes.
#include "platform/Win32Names.h"

#include <atomic>
#include <objbase.h>

namespace platform::ui {

class ComRefCount {
public:
    ULONG AddRefImpl() { return ++m_references; }
    template <typename Self> ULONG ReleaseImpl(Self* self) {
        const ULONG left = --m_references;
        if (left == 0)
            delete self;
        return left;
    }

private:
    std::atomic<ULONG> m_references{1};
};

// Holds one reference and releases it when it goes.
template <typename T> class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T** Out() {
        Reset();
        return &m_pointer;
    }
    void Reset() {
        if (m_pointer)
            m_pointer->Release();
        m_pointer = nullptr;
    }
    T* Get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    T* m_pointer = nullptr;
};

} // namespace platform::ui
