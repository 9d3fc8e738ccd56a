// One case of the system suite: its service, the programs it drives in the
// suite's folder, and what the cases share on top of the checks.
#pragma once

#include "suite_support.h"

class Suite : public Checks {
public:
    Suite(const char* caseName, const char* folder);

    // The suite's folder (its name has blanks), the folder it is in, and
    // this build's flavor.
    const char* folder() const { return m_folder.str(); }
    const char* root() const { return m_root.str(); }
    static const char* flavor();
    // This case's service and its display name.
    const char* service() const { return m_service.str(); }
    const char* display() const { return m_display.str(); }
    // A file of the suite's folder.
    Text file(const char* name) const { return format("%s\\%s", folder(), name); }

    // The suite's programs, run from its folder.
    template <typename... Strings>
    Text host(Strings... arguments) {
        const char* list[] = {arguments..., nullptr};
        return runProgram(folder(), "test_host.exe", list);
    }
    template <typename... Strings>
    Text controller(Strings... arguments) {
        const char* list[] = {arguments..., nullptr};
        return runProgram(folder(), "controller.exe", list);
    }

    // The test host's record of its last run.
    Text record() const { return readFile(file("record.txt").str()); }
    // The files that choose how the test host runs, and its record.
    void clearHostFiles() const;
    // StartServiceA through the library, tried again while the manager still
    // takes the last run's process for running.
    void startService();
    // The manager's state line, once the service reports `state`.
    Text waitFor(const char* state) { return controller("wait", service(), state, "20"); }
    // Stopped, uninstalled and its source removed, whatever state it is in.
    void removeService(const char* name);

private:
    Text m_folder, m_root, m_service, m_display;
};

// Installs the case's service from the suite's folder with the test host
// as its program, and removes it however the case ends.
class OwnService {
public:
    explicit OwnService(Suite& suite, bool install = true);
    OwnService(const OwnService&) = delete;
    OwnService& operator=(const OwnService&) = delete;
    ~OwnService();

private:
    Suite& m_suite;
};

// What the registry keeps of a service's dependencies, which Wine's
// QueryServiceConfig does not report: "services=A\0B groups=G".
Text dependenciesOf(const char* service);
