// A host that includes windows.h first, with UNICODE defined, and the
// library's header after it: the header must still compile cleanly at the
// strictest warning levels and the host must link.
#if defined(_WIN32)
#define UNICODE
#define _UNICODE
#include <windows.h>
#endif

#include "CService.h"

class Minimal : public CService {
protected:
    void cleanup() override {}
    void init() override {}
    void run() override {}
};

int main() {
    Minimal service;
    service.setName("unicode-host");
    return service.isRunning() ? 1 : 0;
}
