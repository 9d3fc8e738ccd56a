// The smallest useful service host, as a user of the package writes it:
//   host install | uninstall | start | stop   administer the "heartbeat" service
//   host                                       what the manager runs; started
//                                              by hand, the same body in the
//                                              console until Ctrl+C
// It needs nothing beyond the C runtime, so it builds for every flavor.
#include <CService.h>
#include <stdio.h>
#include <string.h>

class Heartbeat : public CService {
protected:
    void init() override {}
    void run() override {
        waitForStop(INFINITE);  // until a stop, a shutdown or Ctrl+C
    }
    void cleanup() override {}
};

int main(int argc, char** argv) {
    Heartbeat service;
    const char* command = argc > 1 ? argv[1] : "";
    int result;
    if (strcmp(command, "install") == 0) {
        result = service.install("heartbeat", "Heartbeat Service");
    } else if (strcmp(command, "uninstall") == 0) {
        service.setName("heartbeat");
        result = service.uninstall();
    } else if (strcmp(command, "start") == 0) {
        result = service.StartServiceA("heartbeat");
    } else if (strcmp(command, "stop") == 0) {
        result = service.StopService("heartbeat");
    } else {
        service.setName("heartbeat");
        if (service.start() == 1) {         // blocks until the service has stopped
            return service.runInConsole();  // not launched by the manager
        }
        return 0;
    }
    printf("%s: %s\n", command, result == 0 ? "ok" : "failed");
    return result == 0 ? 0 : 1;
}
