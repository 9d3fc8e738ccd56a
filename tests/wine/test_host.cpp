// The suite's service host: a CService whose init, run and cleanup write what
// happened to record.txt beside the executable. With no argument it runs as
// the service; with a command it administers one and prints the result code.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "CService.h"

namespace {

const char kServiceName[] = "quendle-test-host";

std::string besideExecutable(const char* file) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = std::strrchr(path, '\\');
    if (slash != nullptr) {
        slash[1] = '\0';
    }
    return std::string(path) + file;
}

void record(const std::string& line) {
    if (FILE* file = std::fopen(besideExecutable("record.txt").c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

class RecordingService : public CService {
protected:
    void init() override { record(std::string("init running=") + (isRunning() ? "1" : "0")); }
    void run() override {
        record("run");
        while (isRunning()) {
            Sleep(10);
        }
    }
    void cleanup() override { record("cleanup"); }
};

int usage() {
    std::fprintf(stderr,
                 "usage: test_host [install NAME DISPLAY | uninstall NAME | start NAME | "
                 "stop NAME | dispatch NAME]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    RecordingService service;
    if (argc == 1) {
        service.setName(kServiceName);
        const int result = service.start();
        record("start=" + std::to_string(result));
        return result;
    }
    const std::string command = argv[1];
    int result;
    if (command == "install" && argc == 4) {
        result = service.install(argv[2], argv[3]);
    } else if (command == "uninstall" && argc == 3) {
        service.setName(argv[2]);
        result = service.uninstall();
    } else if (command == "start" && argc == 3) {
        result = service.StartServiceA(argv[2]);
    } else if (command == "stop" && argc == 3) {
        result = service.StopService(argv[2]);
    } else if (command == "dispatch" && argc == 3) {
        service.setName(argv[2]);
        result = service.start();
    } else {
        return usage();
    }
    std::printf("%d\n", result);
    return 0;
}
