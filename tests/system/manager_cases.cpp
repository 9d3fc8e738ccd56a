// The cases that drive a service through the real manager: install, start,
// stop, the pending states, controls, failures and the waits.
#include <stdio.h>
#include <string.h>

#include "suite_case.h"

void installCase(Suite& s) {
    OwnService own(s);
    const Text config = s.controller("config", s.service());
    const Text display = format("display=%s", s.display());
    // The quotes belong to the expected value: with them the manager reads a folder that contains
    // spaces as part of one program path.
    const Text path = format("path=\"%s\\test_host.exe\"", s.folder());
    // In the manager's numbers, type 0x10 is a service with a process of its own, start 2 is an
    // automatic start and error 1 is normal error control.
    const char* const lines[] = {"type=0x10",           "start=2",     "error=1",
                                 "account=LocalSystem", display.str(), path.str()};
    for (const char* line : lines) {
        s.expectLine(format("entry has %s", line).str(), line, config);
    }
    // The display name differs here, so the service name is the one thing that clashes and 1073
    // can't be mistaken for the display name's 1078.
    s.expect("a second install of the same name gives -1, ERROR_SERVICE_EXISTS", "-1 error=1073",
             s.host("install", s.service(), "Again"));
    const Text other = format("%s-other", s.service());
    // The reverse of the check above: a fresh service name with the display name already taken.
    s.expect("another name with the same display name gives -1, ERROR_DUPLICATE_SERVICE_NAME",
             "-1 error=1078", s.host("install", other.str(), s.display()));
    // Reads the entry again after both refusals, since a refused install must not have overwritten
    // the display name with "Again".
    s.expectLine("the entry keeps its first display name", display.str(),
                 s.controller("config", s.service()));
}

// Starts the service once and then probes it while it runs. The order matters: the second start
// and the interrogate both need a service that has already reached SERVICE_RUNNING.
void startCase(Suite& s) {
    OwnService own(s);
    s.expect("StartServiceA gives 0", "0", s.host("start", s.service()));
    // accepts is a sum of bits: 1 for stop plus 4 for shutdown gives 5.
    s.expectLine("the service reaches SERVICE_RUNNING accepting stop and shutdown",
                 "state=SERVICE_RUNNING accepts=5 checkpoint=1 exit=0",
                 s.waitFor("SERVICE_RUNNING"));
    s.expect("a second start gives -1, ERROR_SERVICE_ALREADY_RUNNING", "-1 error=1056",
             s.host("start", s.service()));
    s.expect("an interrogate is delivered", "interrogate=delivered",
             s.controller("interrogate", s.service()));
    // The checkpoint tells the two reports apart: the first running report carried 1, so a 0 here
    // shows that the handler answered the interrogate with a new status.
    s.expect("the interrogate repeats the running state with checkpoint 0",
             "state=SERVICE_RUNNING accepts=5 checkpoint=0 exit=0",
             s.controller("status", s.service()));
}

// Follows one whole life of the service from both sides: the manager's states first, then the
// host's own record of which functions were called and in what order.
void stopCase(Suite& s) {
    OwnService own(s);
    s.startService();
    s.waitFor("SERVICE_RUNNING");
    s.expect("StopService gives 0", "0", s.host("stop", s.service()));
    s.expectLine("the service reaches SERVICE_STOPPED",
                 "state=SERVICE_STOPPED accepts=5 checkpoint=1 exit=0",
                 s.waitFor("SERVICE_STOPPED"));
    // The manager can show SERVICE_STOPPED before the host has written its last line, so this
    // polls for the start= line up to 50 times, 100 ms apart, about 5 seconds. If the line never
    // comes, the comparison below fails and shows the record as it stands.
    for (int i = 0; i < 50 && !s.record().linesStarting("start=").contains("start="); ++i) {
        Sleep(100);
    }
    // Each override records its own name, so this order is also the order of
    // the table slots the library called: init (3), run (4), cleanup (2).
    const Text expected = format("init running=1\nargs 1: %s\nrun\ncleanup\nstart=0", s.service());
    s.expect("the library called the host's init (running), run and cleanup, and start returned 0",
             expected.str(), s.record());
    // Needs the stopped state reached above; while the service was still stopping, the manager
    // could answer with another error.
    s.expect("a second stop gives -1, ERROR_SERVICE_NOT_ACTIVE", "-1 error=1062",
             s.host("stop", s.service()));
}

void slowLifecycleCase(Suite& s) {
    OwnService own(s);
    // With init and cleanup taking a second each, the manager shows the
    // pending states: start-pending accepting nothing, then stop-pending.
    writeFile(s.file("slow.txt").str(), "");
    // The start call returns while init is still in its slow second, which leaves time for the
    // stop attempt below to meet a start-pending service.
    s.expect("StartServiceA gives 0", "0", s.host("start", s.service()));
    s.differs(
        "a stop while start-pending",
        [&] {
            s.expect("a stop while init runs gives -1, ERROR_SERVICE_CANNOT_ACCEPT_CTRL",
                     "-1 error=1061", s.host("stop", s.service()));
        },
        [&] {
            // Wine looks at the controls accepted first, and the service
            // accepts none yet.
            s.expect("a stop while init runs gives -1, ERROR_INVALID_SERVICE_CONTROL under Wine",
                     "-1 error=1052", s.host("stop", s.service()));
        });
    // The controller prints each new state it sees on the way.
    s.expect("START_PENDING accepting nothing while init runs, then RUNNING",
             "state=SERVICE_START_PENDING accepts=0 checkpoint=1 exit=0\n"
             "state=SERVICE_RUNNING accepts=5 checkpoint=1 exit=0",
             s.waitFor("SERVICE_RUNNING"));
    // The refused stop above must have had no effect, so the service has reached SERVICE_RUNNING
    // and takes this one.
    s.expect("StopService gives 0", "0", s.host("stop", s.service()));
    s.expect("STOP_PENDING while cleanup runs, then STOPPED",
             "state=SERVICE_STOP_PENDING accepts=5 checkpoint=0 exit=0\n"
             "state=SERVICE_STOPPED accepts=5 checkpoint=1 exit=0",
             s.waitFor("SERVICE_STOPPED"));
}

// Runs the service four times, each with other marker files, and checks the states a client would
// see on the way. Each part clears the files that would change the next start.
void pendingCase(Suite& s) {
    OwnService own(s);
    // A start that init gives up on: a client polling the state never sees it
    // running, only starting, then stopping (a slow cleanup), then stopped
    // with the code.
    writeFile(s.file("fail.txt").str(), "init 42\n");
    writeFile(s.file("slow.txt").str(), "");
    // The watch returns the sequence of states as one text, so the checks below search what was
    // seen and don't race with the service.
    Text seen = s.controller("watch-start", s.service(), "30");
    s.that("a start that init gave up on is never seen running", !seen.contains("SERVICE_RUNNING"),
           seen.str());
    // In this format exit holds two codes, the Windows one and the service's own. Both are still 0
    // while the service is stopping, and the failure shows with the stopped state.
    s.expectLine("it is seen stopping before it stops",
                 "state=SERVICE_STOP_PENDING checkpoint=1 wait=0 accepts=5 exit=0/0", seen);
    // 1066 is ERROR_SERVICE_SPECIFIC_ERROR, which tells the reader to look at the second code,
    // here the 42 from fail.txt.
    s.expectLine("and stopped with its code",
                 "state=SERVICE_STOPPED checkpoint=1 wait=0 accepts=5 exit=1066/42", seen);
    // Left in place, fail.txt would make the next start give up as well.
    removeFile(s.file("fail.txt").str());
    removeFile(s.file("slow.txt").str());

    // A slow init that reports progress: the checkpoint rises, with its wait hint.
    writeFile(s.file("progress.txt").str(), "init\n");
    seen = s.controller("watch-start", s.service(), "30", "SERVICE_RUNNING");
    // Checkpoint 1 belongs to the first start-pending report, so init's own reports begin at 2.
    // The four turns look for 2, 3, 4 and 5, each with the 3000 ms hint.
    for (int checkpoint = 2; checkpoint <= 5; ++checkpoint) {
        s.expectLine(
            format("init's progress is seen, checkpoint %d", checkpoint).str(),
            format("state=SERVICE_START_PENDING checkpoint=%d wait=3000 accepts=0 exit=0/0",
                   checkpoint)
                .str(),
            seen);
    }
    s.waitFor("SERVICE_RUNNING");
    s.expect("StopService gives 0", "0", s.host("stop", s.service()));
    s.expectLine("it stops clean", "state=SERVICE_STOPPED accepts=5 checkpoint=1 exit=0",
                 s.waitFor("SERVICE_STOPPED"));

    // A run that ends by itself, with a cleanup that reports progress: seen
    // stopping while cleanup works.
    writeFile(s.file("progress.txt").str(), "cleanup\n");
    seen = s.controller("watch-start", s.service(), "30");
    // The count starts again for the stop: cleanup's reports are looked for at 1 to 4, with a hint
    // of 4000 ms where init's was 3000.
    for (int checkpoint = 1; checkpoint <= 4; ++checkpoint) {
        s.expectLine(format("cleanup's progress is seen, checkpoint %d", checkpoint).str(),
                     format("state=SERVICE_STOP_PENDING checkpoint=%d wait=4000 accepts=5 exit=0/0",
                            checkpoint)
                         .str(),
                     seen);
    }
    // The final state drops the wait hint to 0 and puts the checkpoint back to 1, so nothing of
    // cleanup's last report remains in it.
    s.expectLine("then stopped", "state=SERVICE_STOPPED checkpoint=1 wait=0 accepts=5 exit=0/0",
                 seen);
    removeFile(s.file("progress.txt").str());

    // A host that takes preshutdown says so while it runs. Wine never sends
    // the control itself.
    writeFile(s.file("preshutdown.txt").str(), "");
    s.startService();
    // 261 is the usual 5 for stop and shutdown plus 256 for preshutdown.
    s.expectLine("running, it accepts stop, shutdown and preshutdown",
                 "state=SERVICE_RUNNING accepts=261 checkpoint=1 exit=0",
                 s.waitFor("SERVICE_RUNNING"));
    s.expect("StopService gives 0", "0", s.host("stop", s.service()));
    s.waitFor("SERVICE_STOPPED");
    removeFile(s.file("preshutdown.txt").str());
    // Comes last so that the record already holds what the host wrote during the init and cleanup
    // reports above.
    s.that("no progress report was refused", !s.record().contains("progress refused"),
           s.record().str());
}

namespace {

// StartServiceA straight on the manager, with parameters, as sc start does.
Text startWithParameters(const char* name, DWORD count, const char** parameters) {
    // Connecting is the one right needed on the manager to open a service by name; the right to
    // start is asked for on the service handle below.
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager != nullptr ? OpenServiceA(manager, name, SERVICE_START) : nullptr;
    // When either open failed, service is null and the start is skipped, so the last error is
    // still the one from the failed open.
    const BOOL started = service != nullptr && StartServiceA(service, count, parameters);
    // Read before the handles are closed, since a close may replace the last error. After a
    // successful start the value means nothing and isn't used.
    const DWORD error = GetLastError();
    if (service != nullptr) {
        CloseServiceHandle(service);
    }
    if (manager != nullptr) {
        CloseServiceHandle(manager);
    }
    // Gives the same text form as the host does, for example "-1 error=1056", which the retry loop
    // in hostControlsCase compares against.
    return started ? Text("0") : format("-1 error=%lu", error);
}

}  // namespace

// Covers two things in turn: controls sent to a running host, then start parameters by two routes.
// The record is deleted before each parameter start, so an args line found there comes from that
// start.
void hostControlsCase(Suite& s) {
    OwnService own(s);
    // A host that takes pause and continue, and answers custom commands.
    writeFile(s.file("controls.txt").str(), "");
    s.startService();
    // With pause and continue the sum is 1 + 2 + 4 = 7.
    s.expectLine("running, it accepts stop, shutdown, pause and continue",
                 "state=SERVICE_RUNNING accepts=7 checkpoint=1 exit=0",
                 s.waitFor("SERVICE_RUNNING"));
    s.expect("a pause is delivered", "control=delivered",
             s.controller("control", s.service(), "2"));
    // Delivery of the control doesn't yet prove the new state, so the case waits for
    // SERVICE_PAUSED before it sends the continue.
    s.expectLine("and the service is paused", "state=SERVICE_PAUSED accepts=7 checkpoint=1 exit=0",
                 s.waitFor("SERVICE_PAUSED"));
    s.expect("a continue is delivered", "control=delivered",
             s.controller("control", s.service(), "3"));
    s.expectLine("and the service runs again",
                 "state=SERVICE_RUNNING accepts=7 checkpoint=1 exit=0",
                 s.waitFor("SERVICE_RUNNING"));
    // Custom commands use the numbers 128 to 255, which Windows leaves to the service.
    s.expect("a custom command the host answers is delivered", "control=delivered",
             s.controller("control", s.service(), "200"));
    s.differs(
        "a control's answer",
        [&] {
            // Windows hands the handler's error to the caller of ControlService.
            s.expect("a custom command the host refuses gives its error, ERROR_REQUEST_ABORTED",
                     "control=refused error=1235", s.controller("control", s.service(), "201"));
        },
        [&] {
            // Wine 8.0 reports every delivered control as done.
            s.expect("a custom command the host refuses is delivered (Wine drops the answer)",
                     "control=delivered", s.controller("control", s.service(), "201"));
        });
    // Control 6 is a parameter change and needs accept bit 8. The service accepts 7, which lacks
    // that bit, so the manager answers with 1052 by itself.
    s.expect("a control it did not register for is refused by the manager",
             "control=refused error=1052", s.controller("control", s.service(), "6"));
    s.that("the refused control did not reach the host", !s.record().hasLine("control 6"),
           s.record().str());
    // 201 is listed although the host refuses it: the handler gets the control on both systems,
    // and just the answer the caller sees differs.
    const char* const delivered[] = {"control 2", "control 3", "control 200", "control 201"};
    for (const char* line : delivered) {
        s.expectLine(format("the host's handler got %s", line).str(), line, s.record());
    }
    s.expect("StopService gives 0", "0", s.host("stop", s.service()));
    s.waitFor("SERVICE_STOPPED");
    removeFile(s.file("controls.txt").str());

    // Start parameters, through the library and straight through the manager.
    removeFile(s.file("record.txt").str());
    // "b c" holds a space to show that a parameter arrives whole. The expected count is 3 because
    // the service name comes first, followed by a and b c.
    s.expect("a start with parameters gives 0", "0", s.host("start-with", s.service(), "a", "b c"));
    s.waitFor("SERVICE_RUNNING");
    s.expectLine("init reads the name, then the parameters",
                 format("args 3: %s|a|b c", s.service()).str(), s.record());
    s.expect("StopService gives 0", "0", s.host("stop", s.service()));
    s.waitFor("SERVICE_STOPPED");
    removeFile(s.file("record.txt").str());
    const char* parameters[] = {"x", "y"};
    Text started = startWithParameters(s.service(), 2, parameters);
    // Just after a stop, the manager may still count the service as running while its process
    // ends, and answers 1056. That one answer is retried up to 50 times, 100 ms apart; any other
    // result leaves the loop at once and is judged below.
    for (int attempt = 0; attempt < 50 && started == "-1 error=1056"; ++attempt) {
        Sleep(100);
        started = startWithParameters(s.service(), 2, parameters);
    }
    s.expect("StartServiceA NAME x y from a program of its own gives 0", "0", started);
    s.waitFor("SERVICE_RUNNING");
    s.expectLine("and reaches init", format("args 3: %s|x|y", s.service()).str(), s.record());
}

void exitCodesCase(Suite& s) {
    // A run that gives up tells the manager how: init with a code of the
    // service's own, run with a Windows one; a clean stop still shows 0 and 0.
    OwnService own(s);
    // The codes are kept as text because they go straight into the expected lines. mode is both
    // the content of fail.txt and the label, and an empty mode means that nothing fails.
    struct Row {
        const char* mode;
        const char* win32;
        const char* specific;
    };
    // A code of the service's own travels as 1066 with 42 beside it, while a Windows code such as
    // 1450 stands alone with 0 beside it. The clean row comes last, so its zeros also show that
    // the failures before it leave no code behind.
    const Row rows[] = {{"init 42", "1066", "42"}, {"run 1450", "1450", "0"}, {"", "0", "0"}};
    for (const Row& row : rows) {
        const char* name = *row.mode != '\0' ? row.mode : "no failure";
        if (*row.mode != '\0') {
            writeFile(s.file("fail.txt").str(), format("%s\n", row.mode).str());
        } else {
            // Takes away the file the row before wrote; otherwise the clean run would fail with
            // 1450.
            removeFile(s.file("fail.txt").str());
        }
        s.startService();
        // The failing rows stop by themselves, so the clean one alone has to be stopped.
        if (*row.mode == '\0') {
            s.waitFor("SERVICE_RUNNING");
            s.expect("StopService gives 0", "0", s.host("stop", s.service()));
        }
        s.expectLine(
            format("with '%s' the service reaches SERVICE_STOPPED", name).str(),
            format("state=SERVICE_STOPPED accepts=5 checkpoint=1 exit=%s", row.win32).str(),
            s.waitFor("SERVICE_STOPPED"));
        // The state line above carries the Windows code alone, so the service's own code needs
        // this second query.
        s.expect(
            format("with '%s' the manager shows exit codes %s %s", name, row.win32, row.specific)
                .str(),
            format("win32=%s specific=%s", row.win32, row.specific).str(),
            s.controller("exit-codes", s.service()));
    }
}

void statusWaitCase(Suite& s) {
    OwnService own(s);
    // Has to come before the first start: 1077 is what the manager shows for a service not started
    // since it was installed.
    s.expectLine("queryStatus of the installed service",
                 "state=SERVICE_STOPPED accepts=0 win32=1077 specific=0 hint=0 process=none",
                 s.host("status", s.service()));
    // The error shows that the wait ended early: had it used up its 20000 ms, the answer would be
    // 1460, as in the timeout check further down.
    s.expect(
        "a wait for SERVICE_RUNNING of a stopped service ends at once, ERROR_SERVICE_NEVER_STARTED",
        "-1 error=1077 state=SERVICE_STOPPED specific=0",
        s.host("wait", s.service(), "SERVICE_RUNNING", "20000"));
    s.startService();
    s.expect("waitForState sees SERVICE_RUNNING", "0 state=SERVICE_RUNNING",
             s.host("wait", s.service(), "SERVICE_RUNNING", "20000"));
    s.expect("queryStatus reads the running service and its process",
             "state=SERVICE_RUNNING accepts=5 win32=0 specific=0 hint=0 process=yes",
             s.host("status", s.service()));
    // Nothing has asked the service to stop, so the 300 ms run out, and the answer still carries
    // the state seen, SERVICE_RUNNING.
    s.expect("a wait for SERVICE_STOPPED while it runs runs out, ERROR_TIMEOUT",
             "-1 error=1460 state=SERVICE_RUNNING specific=0",
             s.host("wait", s.service(), "SERVICE_STOPPED", "300"));
    s.expect("StopService gives 0", "0", s.host("stop", s.service()));
    s.expect("waitForState sees SERVICE_STOPPED", "0 state=SERVICE_STOPPED",
             s.host("wait", s.service(), "SERVICE_STOPPED", "20000"));
    s.expect("a wait for SERVICE_STOPPED of a service stopped already ends, asking no notice",
             "0 state=SERVICE_STOPPED", s.host("wait", s.service(), "SERVICE_STOPPED", "300"));
    // The waits are told of each change by the W form, which both have; the
    // A form is Windows' alone.
    const HMODULE advapi32 = LoadLibraryA("advapi32.dll");
    s.that("advapi32 exports NotifyServiceStatusChangeW, which the waits use",
           GetProcAddress(advapi32, "NotifyServiceStatusChangeW") != nullptr);
    const bool narrow = GetProcAddress(advapi32, "NotifyServiceStatusChangeA") != nullptr;
    s.differs(
        "NotifyServiceStatusChangeA exported",
        [&] { s.that("advapi32 exports NotifyServiceStatusChangeA too", narrow); },
        [&] { s.that("advapi32 does not export NotifyServiceStatusChangeA under Wine", !narrow); });
    // A wait that runs out leaves its notice outstanding at the close; the
    // host goes on through the stop that would answer it.
    s.startService();
    s.expect("a wait that runs out, then the stop its notice asked for", "-1 error=1460 stopped=0",
             s.host("late-answer", s.service()));
    // A service that gives up while start-pending, with a code of its own.
    const Text failing = format("%s-failing", s.service());
    const Text failingDisplay = format("%s failing", s.display());
    s.expect("a service that fails its start installs", "0",
             s.host("install-args", failing.str(), failingDisplay.str(), "fail-start"));
    const Text started = s.host("start", failing.str());
    // The start request succeeds although the service is going to fail: the manager answers before
    // init has given its result, so the failure shows in the wait below.
    s.that("its start is accepted", started == "0", started.str());
    s.expect("the wait for SERVICE_RUNNING ends when it stops, with its codes",
             "-1 error=1066 state=SERVICE_STOPPED specific=42",
             s.host("wait", failing.str(), "SERVICE_RUNNING", "20000"));
    s.removeService(failing.str());
    // The manager's notice ends the wait: a start of some 600 ms, reporting
    // a 3 s wait hint, is seen about as soon as a raw poll every millisecond
    // sees it, not at the hinted second.
    writeFile(s.file("progress.txt").str(), "init\n");
    const Text times = s.host("time-starts", s.service());
    removeFile(s.file("progress.txt").str());
    unsigned long raw = 0, waited = 0;
    // Catches text after the second number. "raw=600 waited=650" converts two values and passes
    // the parse; any further character makes sscanf return 3, and the check fails.
    char rest = 0;
    // With raw=600 the limit is 900 ms, so a wait that slept until the hinted second, about 1000
    // ms, would fail.
    s.that(format("a short start is seen promptly (%s)", times.str()).str(),
           sscanf(times.str(), "raw=%lu waited=%lu%c", &raw, &waited, &rest) == 2 &&
               waited < raw + 300,
           times.str());
}

void launchCheckCase(Suite& s) {
    OwnService own(s);
    s.startService();
    // The file is read once the service runs, so that it holds what this launch wrote.
    s.waitFor("SERVICE_RUNNING");
    const Text launched = readFile(s.file("launched.txt").str());
    s.expectLine("launched by the manager, the service says so", "launched=1", launched);
    s.differs(
        "session 0",
        [&] { s.expectLine("and runs in session 0, the services' own", "session=0", launched); },
        [&] {
            s.expectLine("and runs in session 1, as every Wine process", "session=1", launched);
        });
    // Started by hand while that service runs, when Wine's start() waits
    // about ten seconds for a dispatcher that never answers: the check
    // answers before it would.
    const DWORD checked = GetTickCount();
    // The manager has a running service of this name, yet the answer must be about the asking
    // process, which was started by the suite.
    s.expect("started by hand, it says not, with no error", "launched=0 error=0",
             s.host("launched"));
    const DWORD dispatched = GetTickCount();
    s.expect("where start() gives 1, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT", "1 error=1063",
             s.host("dispatch", s.service()));
    const DWORD ended = GetTickCount();
    // The times are compared under Wine alone, where start() has its long wait; elsewhere both may
    // be too short to tell apart.
    if (underWine()) {
        const Text times = format("the check took %lu ms, start() %lu ms", dispatched - checked,
                                  ended - dispatched);
        s.that(times.str(), dispatched - checked < ended - dispatched);
    }
}

// Installs nothing: the refusal depends on how the process was launched, not on whether the name
// is registered.
void notLaunchedCase(Suite& s) {
    const DWORD started = GetTickCount();
    s.expect(
        "start in a process the manager did not launch gives 1, "
        "ERROR_FAILED_SERVICE_CONTROLLER_CONNECT",
        "1 error=1063", s.host("dispatch", s.service()));
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 it
    // gives 512 ms.
    const DWORD elapsed = GetTickCount() - started;
    s.that("and gives up within 20 s", elapsed < 20000, format("%lu ms", elapsed).str());
}

void uninstallCase(Suite& s) {
    // With false the service isn't installed beforehand, so the install below can give 0; on an
    // installed name it would give 1073.
    OwnService own(s, false);
    s.expect("install gives 0", "0", s.host("install", s.service(), s.display()));
    s.expect("uninstall gives 0", "0", s.host("uninstall", s.service()));
    s.expectLine("the entry is gone", "no such service", s.controller("config", s.service()));
    // Each word serves as the host's command and as the label. All three must report the missing
    // service in the same way, now that the entry is gone.
    const char* const members[] = {"uninstall", "start", "stop"};
    for (const char* member : members) {
        s.expect(format("%s of a name not installed gives -1, ERROR_SERVICE_DOES_NOT_EXIST", member)
                     .str(),
                 "-1 error=1060", s.host(member, s.service()));
    }
    s.expect("the library loads and unloads", "loaded and freed",
             s.controller("load", "quendle.dll"));
    const Text again = format("%s-again", s.service());
    const Text againDisplay = format("%s again", s.display());
    // An open handle keeps a deleted service registered as marked for deletion, and the second
    // install would then fail. Both rounds have to run in one process, because a process that ends
    // closes its handles and would hide this.
    s.expect("install, uninstall, install and uninstall in one process give 0: every handle closed",
             "0", s.host("reinstall", again.str(), againDisplay.str()));
    s.expectLine("and leave nothing", "no such service", s.controller("config", again.str()));
}

void badInputCase(Suite& s) {
    const char* const names[] = {"", "front/slash", "back\\slash"};
    for (const char* name : names) {
        s.expect(format("install of the name '%s' gives -1, ERROR_INVALID_NAME", name).str(),
                 "-1 error=123", s.host("install", name, "Display"));
        s.expectLine("and registers nothing", "no such service", s.controller("config", name));
    }
    // 257 letters and one more byte that stays zero, so the text is terminated.
    char longName[258] = {};
    memset(longName, 'n', 257);
    s.differs(
        "an over-long name",
        [&] {
            s.expect("install of a name of 257 characters gives -1, ERROR_INVALID_NAME",
                     "-1 error=123", s.host("install", longName, "Display"));
        },
        [&] {
            s.expect("install of a name of 257 characters gives -1, ERROR_GEN_FAILURE under Wine",
                     "-1 error=31", s.host("install", longName, "Display"));
        });
    s.expectLine("and registers nothing", "no such service", s.controller("config", longName));
    s.expect("install with null names gives -1, ERROR_INVALID_PARAMETER", "-1 error=87",
             s.host("install-null"));
    // Cuts the name to 256 letters, the longest the manager takes, so the two checks sit on either
    // side of the limit.
    longName[256] = '\0';
    s.expect("a name of 256 characters is taken", "0", s.host("install", longName, "Display"));
    // These names differ from s.service(), so the case removes them itself once each check is
    // done.
    s.expect("and removed", "0", s.host("uninstall", longName));
    s.expect("a display name with quotes is registered as given", "0",
             s.host("install", "quoted", "The \"quoted\" service"));
    s.expectLine("verbatim", "display=The \"quoted\" service", s.controller("config", "quoted"));
    s.expect("and removed", "0", s.host("uninstall", "quoted"));
    s.expect("StartServiceA of an empty name gives -1, ERROR_INVALID_NAME", "-1 error=123",
             s.host("start", ""));
    s.expect("StopService of an empty name gives -1, ERROR_INVALID_NAME", "-1 error=123",
             s.host("stop", ""));
}

void verbsCase(Suite& s) {
    // The one-line main's controls, start parameters and dependents, on a
    // real service: the host takes pause and continue and custom commands.
    OwnService own(s, false);
    const Text dependent = format("%s-dependent", s.service());
    // Removes the dependent when the case ends. name points into the dependent text declared
    // above, and locals are destroyed in reverse order, so the removal runs while that text still
    // exists and before own is destroyed.
    struct RemoveDependent {
        Suite& suite;
        const char* name;
        ~RemoveDependent() { suite.removeService(name); }
    } removeDependent{s, dependent.str()};
    writeFile(s.file("controls.txt").str(), "");
    s.expect("install", "install: ok", s.host("main", s.service(), "install"));
    s.expect("start hands the rest of the line to the body", "start: ok",
             s.host("main", s.service(), "start", "a", "b c"));
    s.expectLine("init reads the name, then the parameters",
                 format("args 3: %s|a|b c", s.service()).str(), s.record());
    s.expect("pause through the verb", "pause: ok", s.host("main", s.service(), "pause"));
    // The process id can't be known beforehand, so it is read from the answer and put into the
    // expected line. Comparing the whole line then checks the rest, which sscanf alone would not.
    const Text status = s.host("main", s.service(), "status");
    unsigned long process = 0;
    s.that("status: paused, with the controls it takes",
           sscanf(status.str(), "status: paused, process %lu", &process) == 1 &&
               status == format("status: paused, process %lu, accepts "
                                "stop|pause-continue|shutdown, starts on demand",
                                process)
                             .str(),
           status.str());
    s.expect("continue through the verb", "continue: ok", s.host("main", s.service(), "continue"));
    s.expect("a custom command through the verb", "control: ok",
             s.host("main", s.service(), "control", "200"));
    // By name the host prints the call's result, 0 or -1 with an error, where the verb prints a
    // sentence such as "control: ok".
    s.expect("a custom command by name", "0", s.host("control", s.service(), "200"));
    s.differs(
        "a control's answer",
        [&] {
            s.expect("a refused custom command by name gives its error, ERROR_REQUEST_ABORTED",
                     "-1 error=1235", s.host("control", s.service(), "201"));
        },
        [&] {
            // Wine reports every delivered control as done, the handler's refusal too.
            s.expect("a refused custom command by name (Wine drops the answer)", "0",
                     s.host("control", s.service(), "201"));
        });
    s.expect("pause by name", "0", s.host("pause", s.service()));
    // Each wait lets the state settle before the next request, so the continue meets a paused
    // service and not one still pausing.
    s.waitFor("SERVICE_PAUSED");
    s.expect("continue by name", "0", s.host("continue", s.service()));
    s.waitFor("SERVICE_RUNNING");
    const char* const delivered[] = {"control 2", "control 3", "control 200", "control 201"};
    for (const char* line : delivered) {
        s.expectLine(format("the host's handler got %s", line).str(), line, s.record());
    }
    // 127 is the first number below the custom range. The 25 characters compared are exactly
    // "control: failed, error 87", so the wording after the code is left open.
    const Text refused = s.host("main", s.service(), "control", "127");
    s.that("a number outside 128 to 255 is refused",
           strncmp(refused.str(), "control: failed, error 87", 25) == 0, refused.str());

    // A running dependent: Windows lists it, and refuses to stop the service
    // while it runs (1051), so the verb stops it first and names it.
    s.expect("install the dependent", "install: ok", s.host("main", dependent.str(), "install"));
    s.expect("it depends on the service", "0", s.host("depend", dependent.str(), s.service()));
    s.expect("start the dependent", "start: ok", s.host("main", dependent.str(), "start"));
    // Both branches must end with the two services stopped, because the steps after them start the
    // service again and expect 0.
    s.differs(
        "dependents",
        [&] {
            // State 4 is SERVICE_RUNNING, and the 0 on the last line is the call's own result.
            s.expect("the running dependent is listed",
                     format("dependent %s state=4\n0", dependent.str()).str(),
                     s.host("dependents", s.service()));
            s.expect(
                "stop stops the dependent first, naming it, then the service",
                format("stop: stopping %s, which depends on it\nstop: ok", dependent.str()).str(),
                s.host("main", s.service(), "stop"));
            // A second stop serves as the probe: it names the dependent as already stopped and
            // changes nothing.
            s.expect("the dependent is stopped",
                     format("stop: %s is already stopped", dependent.str()).str(),
                     s.host("main", dependent.str(), "stop"));
        },
        [&] {
            // Wine 8.0's EnumDependentServices lists none, and its manager
            // stops a service whatever depends on it.
            s.expect("Wine lists no dependent", "0", s.host("dependents", s.service()));
            s.expect("so stop stops the service alone", "stop: ok",
                     s.host("main", s.service(), "stop"));
            // Starting it again is the probe here: the answer says it is already running, which
            // proves that the service's stop left it alone.
            s.expect("the dependent still runs",
                     format("start: %s is already running", dependent.str()).str(),
                     s.host("main", dependent.str(), "start"));
            s.expect("stop the dependent", "stop: ok", s.host("main", dependent.str(), "stop"));
        });

    // A stop while init still runs (a second, then progress reports) waits
    // for the start, where the manager refuses a stop (1052 under Wine, 1061
    // on Windows).
    writeFile(s.file("progress.txt").str(), "init\n");
    writeFile(s.file("slow.txt").str(), "");
    // Uses the plain start request, which returns while init is still at work, so that the stop
    // below arrives during start-pending.
    s.expect("a start request", "0", s.host("start", s.service()));
    s.expect("stop waits out the slow init, then stops", "stop: ok",
             s.host("main", s.service(), "stop"));
    // Without these files the restart below runs with a quick init and cleanup.
    removeFile(s.file("progress.txt").str());
    removeFile(s.file("slow.txt").str());
    // The service is stopped at this point, so restart must also manage when there is nothing to
    // stop first.
    s.expect("restart", "restart: ok", s.host("main", s.service(), "restart"));
    s.expect("restart leaves it running", format("start: %s is already running", s.service()).str(),
             s.host("main", s.service(), "start"));
}
