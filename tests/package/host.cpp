// The smallest useful service: "heartbeat".
//   host install | uninstall | start | stop   administer it
//   host                                       what the manager runs; started by
//                                              hand, the same body until Ctrl+C
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "CService.h"

class Heartbeat : public CService {
protected:
    void init() override {}     // reported start-pending while this runs
    void run() override {       // reported running; return when told to stop
        waitForStop(INFINITE);  // until a stop, a shutdown or Ctrl+C
    }
    void cleanup() override {}  // then SERVICE_STOPPED is reported
};

int main(int argc, char** argv) {
    Heartbeat service;  // the one instance in this process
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
            return service.runInConsole();  // started by hand: the same body until Ctrl+C
        }
        return 0;
    }
    printf("%s: %s\n", command, result == 0 ? "ok" : "failed");
    return result == 0 ? 0 : 1;
}
