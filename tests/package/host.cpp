// The smallest useful service host, as a user of the installed package writes it.
#include <CService.h>

#include <chrono>
#include <cstring>
#include <thread>

class Heartbeat : public CService {
protected:
    void init() override {}
    void run() override {
        while (isRunning()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    void cleanup() override {}
};

int main(int argc, char** argv) {
    Heartbeat service;
    if (argc > 1 && std::strcmp(argv[1], "install") == 0) {
        return service.install("heartbeat", "Heartbeat Service") == 0 ? 0 : 1;
    }
    service.setName("heartbeat");
    return service.start();
}
