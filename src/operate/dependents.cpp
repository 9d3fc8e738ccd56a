// Listing the services that depend on an installed one, by its name.
#include "CService.h"
#include "mgr/by_name.h"
#include "platform/platform.h"
#include "support.h"
#include "text/text_calls.h"

using namespace quendle;

// In the library's namespace, not an anonymous one, for the reason
// configuration.cpp gives.
namespace quendle {

struct DependentsListing {
    DWORD states;
    CService::DependentFound found;
    void* context;
    DWORD listed;
};

}  // namespace quendle

namespace {

// A dependent installed between the size's query and the read makes the
// buffer short again: the read is tried this many times.
constexpr int kReadAttempts = 4;

// The whole list, in a heap block for the caller to release (null for an
// empty one), and its length; false with the last error set when it cannot
// be read.
bool readDependents(SC_HANDLE service, DWORD states, ENUM_SERVICE_STATUSA*& list, DWORD& count) {
    DWORD size = 0;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        list = nullptr;
        if (size != 0) {
            list = static_cast<ENUM_SERVICE_STATUSA*>(platform::allocate(size));
            if (list == nullptr) {
                platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return false;
            }
        }
        DWORD needed = 0;
        count = 0;
        if (calls::enumDependents(service, states, list, size, &needed, &count) != 0) {
            return true;
        }
        const DWORD code = platform::GetLastError();
        platform::release(list);
        list = nullptr;
        if (code != ERROR_MORE_DATA) {
            platform::SetLastError(code);
            return false;
        }
        size = needed;
    }
    platform::SetLastError(ERROR_MORE_DATA);
    return false;
}

BOOL listEach(SC_HANDLE service, const void* context) {
    auto* listing = static_cast<DependentsListing*>(const_cast<void*>(context));
    ENUM_SERVICE_STATUSA* list = nullptr;
    DWORD count = 0;
    if (!readDependents(service, listing->states, list, count)) {
        return FALSE;
    }
    for (DWORD i = 0; i < count; ++i) {
        ++listing->listed;
        if (listing->found(&list[i], listing->context) == FALSE) {
            break;
        }
    }
    platform::release(list);
    return TRUE;
}

}  // namespace

int CService::listDependents(const char* serviceName, unsigned long states, DependentFound found,
                             void* context) {
    if (found == nullptr || states == 0 ||
        (states & ~static_cast<unsigned long>(SERVICE_STATE_ALL)) != 0) {
        return refuseArgument();
    }
    DependentsListing listing;
    listing.states = static_cast<DWORD>(states);
    listing.found = found;
    listing.context = context;
    listing.listed = 0;
    if (useServiceByName(serviceName, SC_MANAGER_CONNECT, SERVICE_ENUMERATE_DEPENDENTS,
                         CloseFirst::Service, &listEach, &listing) != 0) {
        return -1;
    }
    return static_cast<int>(listing.listed);
}
