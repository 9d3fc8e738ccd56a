// The measured services: hosts on quendle whose run polls isRunning every
// millisecond, as a typical service body does, or, given "wait", waits in
// waitForStop.
#include <windows.h>

#include <string.h>

#include "CService.h"

namespace {

class PollingService : public CService {
protected:
    void init() override {}
    void run() override {
        while (isRunning()) {
            Sleep(1);
        }
    }
    void cleanup() override {}
};

class WaitingService : public CService {
protected:
    void init() override {}
    void run() override { waitForStop(INFINITE); }
    void cleanup() override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "wait") == 0) {
        WaitingService service;
        service.setName("quendle-bench-wait");
        return service.start();
    }
    PollingService service;
    service.setName("quendle-bench");
    return service.start();
}
