// The smallest useful service host, as a user of the installed package writes
// it. It needs nothing beyond the C runtime, so it builds for every flavor.
#include <CService.h>
#include <string.h>

#if defined(_WIN32)
void napBriefly() { Sleep(100); }
#else
#include <unistd.h>
void napBriefly() { usleep(100 * 1000); }
#endif

class Heartbeat : public CService {
protected:
    void init() override {}
    void run() override {
        while (isRunning()) {
            napBriefly();
        }
    }
    void cleanup() override {}
};

int main(int argc, char** argv) {
    Heartbeat service;
    if (argc > 1 && strcmp(argv[1], "install") == 0) {
        return service.install("heartbeat", "Heartbeat Service") == 0 ? 0 : 1;
    }
    service.setName("heartbeat");
    return service.start();
}
