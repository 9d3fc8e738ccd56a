// The measured service: a host on quendle whose run polls isRunning every
// millisecond, as a typical service body does.
#include <windows.h>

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

}  // namespace

int main() {
    PollingService service;
    service.setName("quendle-bench");
    return service.start();
}
