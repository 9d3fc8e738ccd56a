// The smallest useful service: "heartbeat".
//   host install | uninstall | start | stop | status   administer it
//   host pause | continue | control N | restart        control it
//   host console                                       run it here until Ctrl+C
//   host                                               what the manager runs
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
    return service.runCommandLine(argc, argv, "heartbeat", "Heartbeat Service", {});
}
