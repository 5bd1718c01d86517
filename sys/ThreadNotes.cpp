#include "sys/ThreadNotes.h"

namespace {
thread_local ThreadNotes t_own;
thread_local ThreadNotes* t_current = nullptr;
} // namespace

ThreadNotes& CurrentThreadNotes() {
    return t_current ? *t_current : t_own;
}

NoteForThread::NoteForThread(ThreadNotes* owner) : m_before(t_current) {
    if (owner)
        t_current = owner;
}

NoteForThread::~NoteForThread() {
    t_current = m_before;
}
