// The cases that run the module itself: its version resource, its object
// model, its hardening; and the example service, soaked and run by hand.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "suite_case.h"

void versionCase(Suite& s) {
    // The version resource carries the project's one version.
    char version[32] = {};
    GetEnvironmentVariableA("QUENDLE_VERSION", version, sizeof version);
    const Text info = s.controller("version", "quendle.dll");
    const Text fixed = format("fixed file=%s.0 product=%s.0", version, version);
    const Text file = format("FileVersion=%s", version);
    const Text product = format("ProductVersion=%s", version);
    const char* const lines[] = {fixed.str(), file.str(), product.str(), "ProductName=quendle",
                                 "OriginalFilename=quendle.dll"};
    for (const char* line : lines) {
        s.expectLine(format("version resource has %s", line).str(), line, info);
    }
    const Text copyright = info.linesStarting("LegalCopyright=Copyright ");
    s.that("version resource has the copyright", copyright.contains("MIT"), info.str());
}

void objectModelCase(Suite& s) {
    // The class as the DLL's own C++ ABI lays it out.
    const bool visualCpp = strncmp(Suite::flavor(), "msvc", 4) == 0;
    s.expect("the exported virtual table holds the destructor, then cleanup, init and run",
             format("table: %s, then 3 pure entries at one handler in the module",
                    visualCpp ? "1 destructor entry" : "2 empty destructor entries")
                 .str(),
             s.controller("vtable", "quendle.dll"));
    s.expect("a call through a pure entry ends the process at once, as a fail-fast",
             "pure call: process ended with 0xC0000602", s.controller("pure-call", "quendle.dll"));
    s.expect("a host deletes its object through a CService*",
             "deleted: derived destructor ran 1 time(s), running before 0", s.host("delete"));
}

void hardeningCase(Suite& s) {
    // The loader set the stack cookie, through the image's load configuration
    // record: not the default value in any process, and another one in each.
    // Wine seeds each process's cookie with its tick count and process id,
    // and two processes, the second reusing the first's id while the tick
    // count had not moved, were seen to get the same one: up to five
    // processes are asked, each of which must have its cookie set, until two
    // differ.
    Text first = s.controller("cookie", "quendle.dll");
    s.that("the loader set the DLL's stack cookie", strstr(first.str(), " set") != nullptr,
           first.str());
    bool differ = false;
    int asked = 1;
    while (!differ && asked < 5) {
        Sleep(300);
        const Text next = s.controller("cookie", "quendle.dll");
        ++asked;
        if (strstr(next.str(), " set") == nullptr) {
            s.fail("stack cookie not set by the loader", next.str());
        }
        differ = !(next == first.str());
    }
    s.that(format("another cookie in each process (%d asked)", asked).str(), differ, first.str());
    s.expect("a buffer overrun ends the process before the function returns",
             "overrun.exe overrun: process ended with 0xC0000409",
             s.controller("exit-code", "overrun.exe", "overrun"));
    // A debugger sees the fail-fast, with its code: 2, a stack cookie's.
    s.expect("as a fail-fast for a stack cookie, FAST_FAIL_STACK_COOKIE_CHECK_FAILURE",
             "exception 0xC0000409, code 2\nprocess ended with 0xC0000409",
             s.controller("fail-fast", "overrun.exe", "overrun"));
    const char* fits[] = {"fits", nullptr};
    s.expect("a write within the buffer returns", "returned",
             runProgram(s.folder(), "overrun.exe", fits));
    // The x64 check compares the whole cookie, not its low half only.
    if (strcmp(Suite::flavor(), "msvc-x64") == 0) {
        s.expect("a cookie that differs only in its high half fails the check",
                 "overrun.exe high-half: process ended with 0xC0000409",
                 s.controller("exit-code", "overrun.exe", "high-half"));
    }
    // The check keeps the registers a protected function returns its value
    // in, as the compiler's epilogues expect.
    Text returns("32-bit 0x5EC0DE78, 64-bit 0x123456785EC0DE78");
    if (strncmp(Suite::flavor(), "msvc", 4) == 0) {
        returns.append("\ncl's epilogue 0x123456785EC0DE01");
    }
    const char* returned[] = {"returns", nullptr};
    s.expect("protected functions return their values through the check", returns.str(),
             runProgram(s.folder(), "overrun.exe", returned));
}

void soakCase(Suite& s) {
    char cycles[16] = "200";
    GetEnvironmentVariableA("QUENDLE_SOAK_CYCLES", cycles, sizeof cycles);
    const char* install[] = {"install", nullptr};
    s.expectLine("the example installs", "install: ok",
                 runProgram(s.folder(), "example_service.exe", install));
    s.expectLine("with its description",
                 "description=Writes a heartbeat to example.log every half second.",
                 s.controller("config2", "quendle-example"));
    s.expectLine("and its event source", "TypesSupported=7 type=4 (0)",
                 s.controller("source", "quendle-example"));
    const char* soak[] = {"quendle-example", "example_service.exe", cycles, nullptr};
    const Text output = runProgram(s.folder(), "soak.exe", soak);
    printf("%s\n", output.str());
    // A launch Wine itself failed is counted and tried again; nothing else is.
    s.expectLine("the soak's cycles all ran clean", "soak: ok", output);
    const char* uninstall[] = {"uninstall", nullptr};
    s.expect("the example uninstalls", "uninstall: ok",
             runProgram(s.folder(), "example_service.exe", uninstall));
    s.expectLine("its event source with it", "no such source (2)",
                 s.controller("source", "quendle-example"));
}

void consoleFallbackCase(Suite& s) {
    // Started by hand, the example runs its body in the console until Ctrl+C.
    const Text log = s.file("example.log");
    removeFile(log.str());
    const Text output = s.file("console.txt");
    const char* none[] = {nullptr};
    ConsoleChild child(s.folder(), "example_service.exe", none, output.str());
    // Wine's dispatcher waits about ten seconds for a manager that never
    // launched this process before start gives up.
    for (int i = 0; i < 600 && !readFile(log.str()).hasLine("example: heartbeat 2"); ++i) {
        Sleep(100);
    }
    const Ended ended = child.interrupt();
    const Text console = readFile(output.str());
    removeFile(output.str());
    removeFile(log.str());
    s.that("the example ran in the console and Ctrl+C stopped it cleanly",
           console.linesStarting("not started by the service control manager").size() != 0 &&
               console.hasLine("example: heartbeat 2") &&
               strcmp(console.lastLine(), "example: stopped") == 0 && ended.exitCode == 0,
           format("exit %lu: %s", ended.exitCode, console.str()).str());
}
