// The exported object as hosts built against any release lay it out: the
// virtual table pointer, then the fields in their published order. A test
// reads a field through it where no member can, for instance the running
// flag while the caller holds the object's lock.
#pragma once

#include <cstddef>
#include <cstring>

#include "CService.h"

struct PublishedLayout {
    void* table;
    char* m_strName;
    char* m_strDisplayName;
    DWORD m_dwCurrentState;
    bool m_bRunning;
    CRITICAL_SECTION m_csLock;
    SERVICE_STATUS_HANDLE m_hServiceStatus;
};
static_assert(sizeof(PublishedLayout) == sizeof(CService), "the object's size is part of the ABI");

template <typename Field>
Field fieldAt(const CService& service, std::size_t offset) {
    Field value;
    std::memcpy(&value, reinterpret_cast<const char*>(&service) + offset, sizeof value);
    return value;
}

inline bool runningFlagOf(const CService& service) {
    return fieldAt<bool>(service, offsetof(PublishedLayout, m_bRunning));
}
