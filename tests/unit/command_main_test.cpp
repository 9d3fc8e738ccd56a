// The host's whole main: each verb's line, stream and exit code, each
// failure's line with the system's text, the run as the service when the
// manager launched the process, and what a run by hand without a verb says.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;
using emulator::Op;

// The service name that runMain, the scenes and the tests share. The expected lines and the event
// source's registry path spell it out as svc, so a change here has to be made in those texts too.
const char kName[] = "svc";
const char kDisplay[] = "Service";
// Opens with a space because it is put straight behind whatever the line ends with: the system's
// sentence where there is one, or the bare number where the text could not be had, as in "error 5
// Run it again...". The expected lines have it with code 5.
const std::string kAdvice = " Run it again from an elevated prompt (Run as administrator).";
// The rows of kVerbCases join this text and kAdvice to others while the table is being built, and
// objects of one source file are initialised in the order they are defined. Both strings therefore
// have to stay above the table. The "host" in it is the file name runMain's program path ends
// with.
const std::string kUsage =
    "usage: host [install | uninstall | start [ARGS...] | stop | restart [ARGS...] | pause | "
    "continue | control N | status | console [ARGS...] | help]\r\n";

// The host's main, with these arguments after the program's name.
int runMain(CService& host, std::vector<std::string> arguments,
            const CService::Configuration& configuration = CService::Configuration()) {
    // As Windows gives it, with its folder: the lines name the file alone.
    arguments.insert(arguments.begin(), "C:\\Program Files\\Host/bin\\host");
    // The pointers lead into the buffers of the strings in `arguments`, which is this function's
    // own copy and lives until the verb has returned. The program name has to be inserted before
    // they are taken: a later insertion could move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(&argument[0]);
    }
    // The closing null is not counted, as in a real main: {"stop"} gives a count of 2 and an array
    // of three pointers.
    argv.push_back(nullptr);
    return host.runCommandLine(static_cast<int>(arguments.size()), argv.data(), kName, kDisplay,
                               configuration);
}

// Fills the structure by position: type, state, accepted controls, exit code, the service's own
// code, checkpoint and wait hint. It accepts no controls, so a scene that needs some sets
// dwControlsAccepted afterwards. ownCode has a meaning beside ERROR_SERVICE_SPECIFIC_ERROR in
// exitCode.
SERVICE_STATUS statusOf(DWORD state, DWORD exitCode = 0, DWORD ownCode = 0) {
    return SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, state, 0, exitCode, ownCode, 0, 0};
}

// Puts in the entry most scenes begin with, stopped and with the default configuration, which is
// why the status rows read "starts automatically". The entry outlives the installer object. A
// failed assertion returns from this helper alone: the failure is recorded, but the scene that
// called it goes on.
void install() {
    TestService installer;
    ASSERT_EQ(installer.install(kName, kDisplay), 0);
}

// While the wait for a state sleeps, the service is put in `status`.
void onWaitBecome(const SERVICE_STATUS& status) {
    // The status is captured by value because the caller's is usually a temporary, gone by the
    // time the wait sleeps. The hook runs inside the verb, between two of its looks at the
    // service, so the look before it still sees the earlier state.
    emulator::onSleep([status](DWORD) { emulator::setServiceStatus(kName, status); });
}

// One run of the main. The scene prepares the emulator before the host object exists; empty
// arguments mean that no verb was typed. Both streams are compared whole, so an empty string
// demands that nothing was written there.
struct VerbCase {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void()> scene;
    int exitCode;
    std::string output;  // standard output
    std::string error;   // standard error
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VerbCase. Without it a failing row would be shown as the raw bytes of the structure.
void PrintTo(const VerbCase& row, std::ostream* out) { *out << row.name; }

// The exit codes fall into three groups: 0 when the service is in the state asked for, even if it
// was there already, or the question was answered; 1 when an operation failed; 2 when the command
// line itself cannot be acted on. Lines for 0 go to standard output, the others to standard error.
const VerbCase kVerbCases[] = {
    {"Install", {"install"}, [] {}, 0, "install: ok\r\n", ""},
    {"InstallOfANameTaken",
     {"install"},
     install,
     1,
     "",
     "install: failed, error 1073: The specified service already exists.\r\n"},
    {"InstallWithoutRightsAdvisesElevation",
     {"install"},
     [] { emulator::failOperation(Op::OpenSCManager, true, ERROR_ACCESS_DENIED); },
     1,
     "",
     "install: failed, error 5: Access is denied." + kAdvice + "\r\n"},
    {"ACodeWithoutAText",
     {"install"},
     [] { emulator::failOperation(Op::CreateService, true, kInjectedError); },
     1,
     "",
     "install: failed, error 49374\r\n"},
    {"TheTextCannotBeHad",
     {"install"},
     [] {
         // Two failures at once: the manager cannot be opened, and then the text for that error
         // cannot be fetched. The line has to keep the first code, 5, not the one of the failed
         // lookup, and the advice still follows because it hangs on the code and not on the text.
         emulator::failOperation(Op::OpenSCManager, true, ERROR_ACCESS_DENIED);
         emulator::failOperation(Op::FormatMessage, true, ERROR_NOT_ENOUGH_MEMORY);
     },
     1,
     "",
     "install: failed, error 5" + kAdvice + "\r\n"},
    {"UninstallOfAStoppedService", {"uninstall"}, install, 0, "uninstall: ok\r\n", ""},
    {"UninstallOfNoSuchService",
     {"uninstall"},
     [] {},
     1,
     "",
     "uninstall: failed, error 1060: The specified service does not exist as an installed "
     "service.\r\n"},
    {"UninstallWhoseStopIsRefused",
     {"uninstall"},
     [] {
         install();
         emulator::setServiceStatus(kName, statusOf(SERVICE_RUNNING));
         // The service is running, so uninstalling has to stop it first. The code told is the one
         // of the refused stop, under the name of the verb that was typed.
         emulator::failOperation(Op::ControlService, true, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
     },
     1,
     "",
     "uninstall: failed, error 1061: The service cannot accept control messages at this "
     "time.\r\n"},
    {"Start",
     {"start"},
     [] {
         install();
         // The request alone does not make a start: the verb waits, and the first sleep of that
         // wait brings the service to running.
         onWaitBecome(statusOf(SERVICE_RUNNING));
     },
     0,
     "start: ok\r\n",
     ""},
    {"StartOfARunningService",
     {"start"},
     [] {
         install();
         // An instance that already runs is what the verb was asked for, so it exits with 0 and
         // says so instead of "ok".
         emulator::setServiceStatus(kName, statusOf(SERVICE_RUNNING));
     },
     0,
     "start: svc is already running\r\n",
     ""},
    {"StartOfAServiceStillStopping",
     {"start"},
     [] {
         install();
         // The old instance still exists, so the start is refused with 1056. Unlike a running
         // service this one is on its way out, so the refusal is told as a failure and not as
         // "already running".
         emulator::setServiceStatus(kName, statusOf(SERVICE_STOP_PENDING));
     },
     1,
     "",
     "start: failed, error 1056: An instance of the service is already running.\r\n"},
    {"StartThatStopsWithATenDigitCode",
     {"start"},
     [] {
         install();
         // 0xC0000005 is 3221225477 as an unsigned number. Printed as signed it would read
         // -1073741819, so the row holds the line to the unsigned form, all ten digits of it.
         onWaitBecome(statusOf(SERVICE_STOPPED, 0xC0000005));
     },
     1,
     "",
     "start: failed, error 3221225477\r\n"},
    {"StartThatStopsWithTheServicesOwnCode",
     {"start"},
     [] {
         install();
         // Code 1066 says that the real reason is in the second field. The line therefore gives
         // the 1066 with its text and then the 42.
         onWaitBecome(statusOf(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, 42));
     },
     1,
     "",
     "start: failed, error 1066: The service has returned a service-specific error code. The "
     "service's own code: 42.\r\n"},
    {"StopOfAServiceNotRunning", {"stop"}, install, 0, "stop: svc is already stopped\r\n", ""},
    {"StopOfAServiceWhoseStartFails",
     {"stop"},
     [] {
         install();
         emulator::setServiceStatus(kName, statusOf(SERVICE_START_PENDING));
         // The stop waits for the pending start to end, and the start ends by failing. The service
         // is then stopped, as was asked, so the verb exits with 0 and leaves the start's 1450
         // untold.
         onWaitBecome(statusOf(SERVICE_STOPPED, 1450));
     },
     0,
     "stop: svc is already stopped\r\n",
     ""},
    {"StatusAfterARunThatFailedWithItsOwnTenDigitCode",
     {"status"},
     [] {
         install();
         // 4294967295 is the largest a DWORD holds and would read -1 if it were printed as signed.
         // The exit code is 0 although the last run failed, because status answers for its own
         // question and not for the service.
         emulator::setServiceStatus(
             kName, statusOf(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, 4294967295));
     },
     0,
     "status: stopped, starts automatically, last stopped with error 1066: The service has "
     "returned a "
     "service-specific error code. The service's own code: 4294967295.\r\n",
     ""},
    {"StatusAfterACrash",
     {"status"},
     [] {
         install();
         emulator::setServiceStatus(kName, statusOf(SERVICE_STOPPED, 0xC0000005));
     },
     0,
     "status: stopped, starts automatically, last stopped with error 3221225477\r\n",
     ""},
    {"StatusWithEveryControlNamed",
     {"STATUS"},
     [] {
         install();
         SERVICE_STATUS running = statusOf(SERVICE_RUNNING);
         // Sets the thirteen lowest bits. Twelve of them have names, told from the lowest up, from
         // stop at 1 to usermodereboot at 0x800; the thirteenth, 0x1000, has none and has to
         // appear as the number 4096 rather than be dropped.
         running.dwControlsAccepted = 0x1FFF;
         emulator::setServiceStatus(kName, running);
     },
     0,
     "status: running, accepts stop|pause-continue|shutdown|paramchange|netbindchange|"
     "hardwareprofilechange|powerevent|sessionchange|preshutdown|timechange|triggerevent|"
     "usermodereboot|4096, starts automatically\r\n",
     ""},
    {"ControlWithoutANumber",
     {"control"},
     install,
     2,
     "",
     "usage: host control N, with N from 128 to 255\r\n"},
    {"ControlWithSomethingElse",
     {"control", "12x"},
     install,
     2,
     "",
     "usage: host control N, with N from 128 to 255\r\n"},
    {"ControlOutsideTheCustomRange",
     {"control", "127"},
     install,
     1,
     "",
     "control: failed, error 87: The parameter is incorrect.\r\n"},
    {"ControlOfAServiceRunning",
     {"Control", "200"},
     [] {
         install();
         // A status set by hand has no process behind it to answer a control. Rows in which a
         // control has to arrive use a service that runs elsewhere.
         emulator::runElsewhere(kName);
     },
     0,
     "control: ok\r\n",
     ""},
    {"PauseOfAServiceThatTakesNone",
     {"pause"},
     [] {
         install();
         // The service runs but does not accept a pause, which gives 1052. The next row has
         // nothing running at all and gets 1062, so the two cases stay apart in the line.
         emulator::runElsewhere(kName);
     },
     1,
     "",
     "pause: failed, error 1052: The requested control is not valid for this service.\r\n"},
    {"ContinueOfAServiceStopped",
     {"continue"},
     install,
     1,
     "",
     "continue: failed, error 1062: The service has not been started.\r\n"},
    {"Restart",
     {"restart", "a"},
     [] {
         install();
         emulator::runElsewhere(kName);
     },
     0,
     "restart: ok\r\n",
     ""},
    {"RestartOfAServiceStopped",
     {"restart"},
     [] {
         install();
         // Nothing runs, so there is nothing to stop, and restart goes on to the start instead of
         // failing. The wait that needs an end here is the start's.
         onWaitBecome(statusOf(SERVICE_RUNNING));
     },
     0,
     "restart: ok\r\n",
     ""},
    {"StopOfAServiceStopping",
     {"stop"},
     [] {
         install();
         emulator::setServiceStatus(kName, statusOf(SERVICE_STOP_PENDING));
         // A stop that is already under way is waited for. Since the service was not yet stopped
         // when the verb looked, the line is "ok" and not "already stopped".
         onWaitBecome(statusOf(SERVICE_STOPPED));
     },
     0,
     "stop: ok\r\n",
     ""},
    {"StopOfAStartThatDoesNotEnd",
     {"stop"},
     [] {
         install();
         emulator::skipSleeps();
         // No hook changes the status, so the start stays pending until the wait gives up. The
         // failure is the wait's own time-out, 1460, and the service is not reported as stopped.
         emulator::setServiceStatus(kName, statusOf(SERVICE_START_PENDING));
     },
     1,
     "",
     "stop: failed, error 1460: This operation returned because the timeout period "
     "expired.\r\n"},
    {"StopOfAServiceThatStopsMeanwhile",
     {"stop"},
     [] {
         install();
         // Running as far as the manager knew, with no process to take the stop.
         SERVICE_STATUS running = statusOf(SERVICE_RUNNING);
         // The stop is marked as accepted so that the row is about the missing process and not
         // about a control the service does not take.
         running.dwControlsAccepted = SERVICE_ACCEPT_STOP;
         emulator::setServiceStatus(kName, running);
     },
     0,
     "stop: svc is already stopped\r\n",
     ""},
    {"StopWhoseDependentsCannotBeListed",
     {"stop"},
     [] {
         install();
         emulator::runElsewhere(kName);
         // The dependents are listed before the service is stopped. When the list cannot be had
         // the verb ends with that code, since it cannot know whether something still relies on
         // the service. kInjectedError is the 49374 of the line, a code without a text.
         emulator::failOperation(Op::EnumDependentServices, true, kInjectedError);
     },
     1,
     "",
     "stop: failed, error 49374\r\n"},
    {"StartWhoseStatusCannotBeRead",
     {"start"},
     [] {
         install();
         emulator::setServiceStatus(kName, statusOf(SERVICE_RUNNING));
         // The service does run, but without its status the verb cannot tell that from another
         // state. It therefore gives the code of the failed query and not "already running".
         emulator::failOperation(Op::QueryServiceStatusEx, true, kInjectedError);
     },
     1,
     "",
     "start: failed, error 49374\r\n"},
    {"StartOfAServiceStarting",
     {"start"},
     [] {
         install();
         emulator::setServiceStatus(kName, statusOf(SERVICE_START_PENDING));
         // Another start is already going on. The verb waits for that one to end, and since it did
         // not start the service itself the line is "already running" and not "ok".
         onWaitBecome(statusOf(SERVICE_RUNNING));
     },
     0,
     "start: svc is already running\r\n",
     ""},
    {"StartOfAStartGoingOnThatFails",
     {"start"},
     [] {
         install();
         emulator::setServiceStatus(kName, statusOf(SERVICE_START_PENDING));
         // The same wait, but the start under way fails. Its code is told as if this verb had
         // started the service, with the service's own 42 behind it.
         onWaitBecome(statusOf(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, 42));
     },
     1,
     "",
     "start: failed, error 1066: The service has returned a service-specific error code. The "
     "service's own code: 42.\r\n"},
    {"StartOfAPausedService",
     {"start"},
     [] {
         install();
         // A paused service has a process, so start counts it as running and leaves it paused:
         // going on again is the business of continue.
         emulator::setServiceStatus(kName, statusOf(SERVICE_PAUSED));
     },
     0,
     "start: svc is already running\r\n",
     ""},
    {"RestartOfNoSuchService",
     {"restart"},
     [] {},
     1,
     "",
     "restart: failed, error 1060: The specified service does not exist as an installed "
     "service.\r\n"},
    {"RestartWhoseStartIsRefused",
     {"restart"},
     [] {
         install();
         // The service is stopped, so the first half of the restart passes and the refusal comes
         // from the second. The line still carries the verb as typed, restart, and not the step
         // that failed.
         emulator::failOperation(Op::StartService, true, ERROR_ACCESS_DENIED);
     },
     1,
     "",
     "restart: failed, error 5: Access is denied." + kAdvice + "\r\n"},
    {"ControlOfANumberTooLong",
     {"control", "99999"},
     install,
     1,
     "",
     "control: failed, error 87: The parameter is incorrect.\r\n"},
    {"ControlOfNothing",
     {"control", ""},
     install,
     2,
     "",
     "usage: host control N, with N from 128 to 255\r\n"},
    {"StatusStopped", {"status"}, install, 0, "status: stopped, starts automatically\r\n", ""},
    {"StatusStoppedWithACode",
     {"status"},
     [] {
         install();
         // The advice follows code 5 here too, although it is the code of the last run and the
         // status verb itself succeeded.
         emulator::setServiceStatus(kName, statusOf(SERVICE_STOPPED, ERROR_ACCESS_DENIED));
     },
     0,
     "status: stopped, starts automatically, last stopped with error 5: Access is denied." +
         kAdvice + "\r\n",
     ""},
    {"StatusOfAServiceNeverStarted",
     {"status"},
     [] {
         install();
         // This code means that the service has not run since the system started, so it is no
         // failure of a run and the "last stopped with" part is left out.
         emulator::setServiceStatus(kName, statusOf(SERVICE_STOPPED, ERROR_SERVICE_NEVER_STARTED));
     },
     0,
     "status: stopped, starts automatically\r\n",
     ""},
    {"StatusPaused",
     {"status"},
     [] {
         install();
         emulator::setServiceStatus(kName, statusOf(SERVICE_PAUSED));
     },
     0,
     "status: paused, starts automatically\r\n",
     ""},
    {"StatusOfAStateWithoutAName",
     {"status"},
     [] {
         install();
         // The named states run from 1 to 7. A number beyond them has to be printed as it is and
         // not looked up among the names.
         emulator::setServiceStatus(kName, statusOf(9));
     },
     0,
     "status: state 9, starts automatically\r\n",
     ""},
    {"StatusOfNoStateAtAll",
     {"status"},
     [] {
         install();
         // The other side of the range: 0 lies just below the first named state, where a lookup by
         // state minus one would reach in front of the names.
         emulator::setServiceStatus(kName, statusOf(0));
     },
     0,
     "status: state 0, starts automatically\r\n",
     ""},
    // How the service starts, from its stored configuration; left out when
    // that cannot be read.
    {"StatusOfADemandStart",
     {"status"},
     [] {
         install();
         ASSERT_EQ(CService::setStartType(kName, SERVICE_DEMAND_START), 0);
     },
     0,
     "status: stopped, starts on demand\r\n",
     ""},
    {"StatusOfADisabledService",
     {"status"},
     [] {
         install();
         ASSERT_EQ(CService::setStartType(kName, SERVICE_DISABLED), 0);
     },
     0,
     "status: stopped, disabled\r\n",
     ""},
    {"StatusOfADelayedAutomaticStart",
     {"status"},
     [] {
         install();
         // Delay is stored apart from the start type, which stays automatic; the line adds it as a
         // further word.
         ASSERT_EQ(CService::setDelayedAutoStart(kName, true), 0);
     },
     0,
     "status: stopped, starts automatically, delayed\r\n",
     ""},
    {"StatusWithoutTheStoredConfiguration",
     {"status"},
     [] {
         install();
         emulator::failOperation(Op::QueryServiceConfig, true, ERROR_ACCESS_DENIED);
     },
     0,
     "status: stopped\r\n",
     ""},
    {"StatusOfAStartTypeWithoutAName",
     {"status"},
     [] {
         install();
         // Written straight into the emulator's record, past the library's setters, to have a
         // start type for which the line has no words.
         emulator::editService(kName, [](emulator::ServiceRecord& entry) { entry.startType = 0; });
     },
     0,
     "status: stopped, start type 0\r\n",
     ""},
    // The status, then the configuration's size, then the configuration:
    // the service gone before the third look.
    {"StatusWhenTheConfigurationGoesMeanwhile",
     {"status"},
     [] {
         install();
         emulator::failOperationAt(Op::OpenService, 3, ERROR_SERVICE_DOES_NOT_EXIST);
     },
     0,
     "status: stopped\r\n",
     ""},
    {"StatusOfNoSuchService",
     {"status"},
     [] {},
     1,
     "",
     "status: failed, error 1060: The specified service does not exist as an installed "
     "service.\r\n"},
    {"ConsoleThatCannotInstallItsHandler",
     {"console"},
     [] { emulator::failOperation(Op::SetConsoleCtrlHandler, true, ERROR_NOT_ENOUGH_MEMORY); },
     1,
     "console: running svc here until Ctrl+C\r\n",
     "console: failed, error 8: Not enough memory resources are available to process this "
     "command.\r\n"},
    {"AnUnknownVerb", {"instal"}, [] {}, 2, "", "host: unknown verb \"instal\"\r\n" + kUsage},
    {"Help", {"help"}, [] {}, 0, kUsage, ""},
    {"HelpShort", {"-h"}, [] {}, 0, kUsage, ""},
    {"HelpLong", {"--help"}, [] {}, 0, kUsage, ""},
    {"HelpTheWindowsWay", {"/?"}, [] {}, 0, kUsage, ""},
    {"HelpInCapitals", {"HELP"}, [] {}, 0, kUsage, ""},
    {"NoVerbByHand",
     {},
     [] {},
     2,
     "",
     "svc runs as a service, and the service control manager did not start this process: type "
     "\"host install\" then \"host start\" (stop, status, uninstall likewise), or \"host "
     "console\" to run it here until Ctrl+C.\r\n"},
    {"NoVerbAndNoProcessList",
     {},
     [] { emulator::failOperation(Op::CreateToolhelp32Snapshot, true, ERROR_ACCESS_DENIED); },
     2,
     "",
     "svc runs as a service, and the service control manager did not start this process: type "
     "\"host install\" then \"host start\" (stop, status, uninstall likewise), or \"host "
     "console\" to run it here until Ctrl+C.\r\n"},
    {"LaunchedButTheDispatcherRefuses",
     {},
     [] {
         // The entries are a process id, its parent's id and a name. This process is 1000 and its
         // parent 900 is services.exe, so the main takes itself for launched by the manager and
         // tries to run as the service. When that fails the line begins with "service", as there
         // is no verb to name.
         emulator::setProcesses({{900, 1, "services.exe"}, {1000, 900, "host.exe"}}, 1000);
         emulator::failOperation(Op::StartServiceCtrlDispatcher, true, ERROR_INVALID_DATA);
     },
     1,
     "",
     "service: failed, error 13\r\n"},
};

class Verbs : public EmulatedManager, public ::testing::WithParamInterface<VerbCase> {};

TEST_P(Verbs, TellEachOutcomeInOneLineAndExitWithItsCode) {
    const VerbCase& row = GetParam();
    // The scene comes before the host is made, because the scenes create service objects of their
    // own and the dispatcher runs the object made last. Made earlier, the host would no longer be
    // that object.
    row.scene();
    TestService host;
    host.setRunMode(TestService::RunMode::ReturnAtOnce);
    EXPECT_EQ(runMain(host, row.arguments), row.exitCode);
    // Removed once the verb has returned, so that no later sleep changes the service again.
    emulator::onSleep(nullptr);
    EXPECT_EQ(emulator::standardOutput(), row.output);
    EXPECT_EQ(emulator::standardError(), row.error);
}

// The row's name becomes part of the test's name. googletest wants such names to be unique and
// made of letters, digits and underscores, so a new row has to keep to that.
INSTANTIATE_TEST_SUITE_P(CommandLine, Verbs, ::testing::ValuesIn(kVerbCases),
                         [](const auto& info) { return std::string(info.param.name); });

using CommandLine = EmulatedManager;

// Demand start differs from the automatic start an install gives by default, so finding it in the
// entry shows that the caller's configuration arrived. The event source shows as a key of the
// service's name under the Application log.
TEST_F(CommandLine, InstallTakesTheConfigurationAndTheEventSource) {
    CService::Configuration c;
    c.startType = SERVICE_DEMAND_START;
    c.eventSource = 1;
    TestService host;
    EXPECT_EQ(runMain(host, {"install"}, c), 0);
    const auto entry = emulator::findService(kName);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->displayName, kDisplay);
    EXPECT_EQ(entry->startType, SERVICE_DEMAND_START);
    EXPECT_TRUE(
        emulator::registryKey("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\svc"));
}

TEST_F(CommandLine, StopAndUninstallWaitForARealRunToEnd) {
    for (const char* verb : {"stop", "uninstall"}) {
        SCOPED_TRACE(verb);
        emulator::reset();
        // Constructed first: the object the dispatcher runs is the last one made.
        TestService host;
        TestService service;
        service.setRunMode(TestService::RunMode::WaitForStop);
        ASSERT_EQ(service.install(kName, kDisplay), 0);
        ASSERT_EQ(service.StartServiceA(kName), 0);
        HostThread run(service);
        // The service runs on a thread of its own while the verbs run on this one. Without this
        // wait the status below could still find the start pending and print another line.
        ASSERT_TRUE(emulator::waitForReport(kRunning));
        EXPECT_EQ(runMain(host, {"status"}), 0);
        EXPECT_EQ(runMain(host, {verb}), 0);
        // Standard output gathers over both calls of runMain, so the status line comes first and
        // the verb's own line behind it.
        EXPECT_EQ(
            emulator::standardOutput(),
            "status: running, process 16962, accepts stop|shutdown, starts automatically\r\n" +
                std::string(verb) + ": ok\r\n");
        EXPECT_EQ(emulator::standardError(), "");
        // Both verbs end the run, but stop keeps the entry and uninstall removes it.
        EXPECT_EQ(emulator::findService(kName).has_value(), std::string(verb) == "stop");
        EXPECT_EQ(run.join(), 0);
        // The events are written by the service's thread, so that thread has to be joined before
        // they are read.
        emulator::joinServiceThread();
        EXPECT_EQ(service.events(), (std::vector<std::string>{"init", "run", "cleanup"}));
    }
}

TEST_F(CommandLine, AStopThatIsNotSeenInTimeFailsWithTheTimeOut) {
    install();
    TestService host;
    TestService service;
    service.setRunMode(TestService::RunMode::WaitForStop);
    // Keeps the service in its cleanup after the stop has been accepted, so the stop begins but
    // does not end while the verb waits.
    service.holdCleanup();
    ASSERT_EQ(service.StartServiceA(kName), 0);
    HostThread run(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));
    // One sleep moves the clock 31 seconds, past the thirty that the verb waits at the least, so
    // the wait runs out without the test spending that time.
    emulator::onSleep([](DWORD) { emulator::advanceClock(31000); });
    EXPECT_EQ(runMain(host, {"uninstall"}), 1);
    emulator::onSleep(nullptr);
    EXPECT_EQ(emulator::standardError(),
              "uninstall: failed, error 1460: This operation returned because the timeout "
              "period expired.\r\n");
    EXPECT_TRUE(emulator::findService(kName)) << "not uninstalled while it still runs";
    // The held cleanup has to be let go before the join: the run cannot end while it is held, and
    // the join would wait for it without end.
    service.release();
    EXPECT_EQ(run.join(), 0);
}

TEST_F(CommandLine, LaunchedByTheManagerItRunsAsTheServiceWhateverTheArguments) {
    install();
    emulator::setProcesses({{900, 1, "services.exe"}, {1000, 900, "host.exe"}}, 1000);
    emulator::launchAs(kName);
    TestService host;
    host.setRunMode(TestService::RunMode::ReturnAtOnce);
    // An installed command line's own arguments are not verbs.
    EXPECT_EQ(runMain(host, {"--verbose"}), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(host.events(), (std::vector<std::string>{"init", "run", "cleanup"}));
    EXPECT_EQ(emulator::findService(kName)->status.dwCurrentState, kStopped);
    EXPECT_EQ(emulator::standardOutput() + emulator::standardError(), "");
}

TEST_F(CommandLine, AConsoleRunTellsTheCodeItsBodyStoppedWith) {
    TestService host;
    host.onRun([](TestService& self) { self.stopWithError(ERROR_SERVICE_NOT_ACTIVE); });
    host.setRunMode(TestService::RunMode::ReturnAtOnce);
    // A console run gives back the very code its body stopped with, here 1062, and not the 1 with
    // which the other verbs report a failure.
    EXPECT_EQ(runMain(host, {"console"}), static_cast<int>(ERROR_SERVICE_NOT_ACTIVE));
    EXPECT_EQ(emulator::standardError(),
              "console: failed, error 1062: The service has not been started.\r\n");
    // The service's own code is the body's to tell: the line gives the 1066.
    emulator::reset();
    TestService own;
    own.onRun([](TestService& self) { self.stopWithServiceError(42); });
    own.setRunMode(TestService::RunMode::ReturnAtOnce);
    EXPECT_EQ(runMain(own, {"console"}), static_cast<int>(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(emulator::standardError(),
              "console: failed, error 1066: The service has returned a service-specific error "
              "code.\r\n");
    // Empties the streams, so the comparison below sees the lines of this last run alone.
    emulator::reset();
    TestService clean;
    clean.setRunMode(TestService::RunMode::ReturnAtOnce);
    EXPECT_EQ(runMain(clean, {"console"}), 0);
    EXPECT_EQ(emulator::standardOutput(),
              "console: running svc here until Ctrl+C\r\nconsole: ok\r\n");
    EXPECT_EQ(clean.events(), (std::vector<std::string>{"init", "run", "cleanup"}));
}

TEST_F(CommandLine, NullNamesAndALongProgramName) {
    TestService host;
    char program[] = "host";
    char* argv[] = {program, nullptr};
    // The names are checked before the verb: with one argument and no verb the result would
    // otherwise be 2, as further below with both names given, but a null name gives 1 and error
    // 87.
    EXPECT_EQ(host.runCommandLine(1, argv, nullptr, kDisplay, CService::Configuration()), 1);
    EXPECT_EQ(host.runCommandLine(1, argv, kName, nullptr, CService::Configuration()), 1);
    EXPECT_EQ(emulator::standardError(),
              "host: failed, error 87: The parameter is incorrect.\r\n"
              "host: failed, error 87: The parameter is incorrect.\r\n");
    // The count decides here, not the array: argv[0] is a real name, yet with a count of 0 the
    // call is treated as one without a verb.
    EXPECT_EQ(host.runCommandLine(0, argv, kName, kDisplay, CService::Configuration()), 2)
        << "no arguments at all: no verb";
    // A line longer than the buffer is cut, and still ends its line.
    emulator::reset();
    // Both lines hold the program's name near their start, so 3000 letters overrun each. Each is
    // cut to 1024 characters with its line end: the first fills 0 to 1023 and has "h\r\n" from
    // 1021, the usage begins at 1024, and the two make 2048.
    std::string longName(3000, 'h');
    std::string verb = "x";
    char* longArgv[] = {&longName[0], &verb[0], nullptr};
    EXPECT_EQ(host.runCommandLine(2, longArgv, kName, kDisplay, CService::Configuration()), 2);
    const std::string error = emulator::standardError();
    ASSERT_EQ(error.size(), 2048u) << "the unknown verb's line, then the usage";
    EXPECT_EQ(error.substr(1024, 7), "usage: ");
    EXPECT_EQ(error.substr(1021, 3), "h\r\n");
    EXPECT_EQ(error.substr(error.size() - 3), "h\r\n");
    // A program named with forward slashes is named by its file name too.
    emulator::reset();
    std::string forward = "C:/tools/host";
    char* forwardArgv[] = {&forward[0], nullptr};
    EXPECT_EQ(host.runCommandLine(1, forwardArgv, kName, kDisplay, CService::Configuration()), 2);
    EXPECT_NE(emulator::standardError().find("type \"host install\" then \"host start\""),
              std::string::npos);
    // The plain "host" has no folder in front of it, so there is no separator to find, and the
    // call ends as the others without a verb do.
    EXPECT_EQ(host.runCommandLine(1, argv, kName, kDisplay, CService::Configuration()), 2);
}

TEST_F(CommandLine, StopAndUninstallStopTheRunningDependentsFirstNamingEach) {
    for (const char* verb : {"stop", "uninstall"}) {
        SCOPED_TRACE(verb);
        emulator::reset();
        // svc <- middle <- top, each running in a process of its own.
        for (const char* name : {kName, "middle", "top"}) {
            TestService installer;
            ASSERT_EQ(installer.install(name, name), 0);
            emulator::runElsewhere(name);
        }
        const char* const onService[] = {kName, nullptr};
        const char* const onMiddle[] = {"middle", nullptr};
        // Only middle depends on svc directly; top hangs on it through middle. The expected order
        // is top, then middle, then svc, because a service cannot be stopped while one that
        // depends on it still runs.
        ASSERT_EQ(CService::setDependencies("middle", onService, nullptr), 0);
        ASSERT_EQ(CService::setDependencies("top", onMiddle, nullptr), 0);
        TestService host;
        EXPECT_EQ(runMain(host, {verb}), 0);
        const std::string v(verb);
        EXPECT_EQ(emulator::standardOutput(), v + ": stopping top, which depends on it\r\n" + v +
                                                  ": stopping middle, which depends on it\r\n" + v +
                                                  ": ok\r\n");
        EXPECT_EQ(emulator::standardError(), "");
        EXPECT_EQ(emulator::findService("top")->status.dwCurrentState, kStopped);
        EXPECT_EQ(emulator::findService("middle")->status.dwCurrentState, kStopped);
        // Uninstalling takes away the named service alone. The two dependents are stopped but keep
        // their entries, which the lines above read.
        EXPECT_EQ(emulator::findService(kName).has_value(), v == "stop");
    }
}

TEST_F(CommandLine, ADependentThatWillNotStopLeavesTheServiceRunning) {
    for (const char* name : {kName, "dependent"}) {
        TestService installer;
        ASSERT_EQ(installer.install(name, name), 0);
        emulator::runElsewhere(name);
    }
    const char* const onService[] = {kName, nullptr};
    ASSERT_EQ(CService::setDependencies("dependent", onService, nullptr), 0);
    // The first control sent is the stop of the dependent, so failing the first call refuses
    // exactly that one. The verb has to give up there: svc gets no stop and is still running at
    // the end.
    emulator::failOperationAt(Op::ControlService, 1, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    TestService host;
    EXPECT_EQ(runMain(host, {"stop"}), 1);
    // The line about the dependent is written before its stop is tried, so it is on standard
    // output although that stop was refused.
    EXPECT_EQ(emulator::standardOutput(), "stop: stopping dependent, which depends on it\r\n");
    EXPECT_EQ(emulator::standardError(),
              "stop: failed, error 1061: The service cannot accept control messages at this "
              "time.\r\n");
    EXPECT_EQ(emulator::findService(kName)->status.dwCurrentState, kRunning);
}

TEST_F(CommandLine, AStopDuringASlowInitWaitsForTheStartThenStops) {
    install();
    TestService host;
    TestService service;
    service.setRunMode(TestService::RunMode::WaitForStop);
    // Holds the start in its pending state. The test waits until init is really held before it
    // sends the stop, as otherwise the service could already be running and the stop would have
    // nothing to wait for.
    service.holdInit();
    ASSERT_EQ(service.StartServiceA(kName), 0);
    HostThread run(service);
    ASSERT_TRUE(service.waitUntilHeld());
    // The wait sees the start pending, then init ends.
    emulator::onSleep([&service](DWORD) { service.release(); });
    EXPECT_EQ(runMain(host, {"stop"}), 0);
    emulator::onSleep(nullptr);
    service.release();  // in case the stop did not wait
    EXPECT_EQ(emulator::standardOutput(), "stop: ok\r\n");
    EXPECT_EQ(emulator::standardError(), "");
    EXPECT_EQ(run.join(), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(service.events(), (std::vector<std::string>{"init", "run", "cleanup"}));
}

TEST_F(CommandLine, StartAndConsoleHandTheRestOfTheLineToTheBodyAsStartParameters) {
    std::vector<std::string> seen;
    // Called from init, so in the service run it writes `seen` on another thread. No lock is
    // needed because the test reads the list after joining that run. The arguments are taken from
    // 0, which is the service's name, ahead of those typed.
    const auto record = [&seen](TestService& self) {
        for (unsigned long i = 0; i < self.startArgumentCount(); ++i) {
            seen.emplace_back(self.startArgument(i));
        }
    };
    install();
    TestService host;
    TestService service;
    service.setRunMode(TestService::RunMode::WaitForStop);
    service.onInit(record);
    // The run connects once the start is requested, while the verb waits.
    std::unique_ptr<HostThread> run;
    emulator::onSleep([&](DWORD) {
        // The hook is called for each sleep of the wait, but the service may connect once; the
        // pointer, empty until the first call, sees to that.
        if (!run) {
            run = std::make_unique<HostThread>(service);
        }
    });
    EXPECT_EQ(runMain(host, {"start", "a", "b c"}), 0);
    emulator::onSleep(nullptr);
    ASSERT_TRUE(run);
    // The start verb leaves the service running, so the test has to stop it itself before the join
    // can return.
    service.stop();
    EXPECT_EQ(run->join(), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(seen, (std::vector<std::string>{kName, "a", "b c"}));
    EXPECT_EQ(emulator::standardOutput(), "start: ok\r\n");
    // A console run gets the same.
    seen.clear();
    TestService console;
    console.setRunMode(TestService::RunMode::ReturnAtOnce);
    console.onInit(record);
    EXPECT_EQ(runMain(console, {"console", "a", "b c"}), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{kName, "a", "b c"}));
    seen.clear();
    EXPECT_EQ(runMain(console, {"console"}), 0);
    // Without further words on the line the body still gets one argument, the service's name.
    EXPECT_EQ(seen, (std::vector<std::string>{kName}));
}

// The service's status while start-pending: its checkpoint and wait hint.
SERVICE_STATUS startPending(DWORD checkPoint, DWORD waitHint) {
    // Checkpoint and wait hint are the last two fields; the codes before them stay 0, as the start
    // has not failed.
    return SERVICE_STATUS{
        SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, checkPoint, waitHint};
}

TEST_F(CommandLine, AStartOrStopThatTakesLongerThanItsHintIsToldByWhetherItMoves) {
    struct Case {
        const char* name;
        DWORD waitHint;
        DWORD stepMs;       // the emulated time each of the wait's sleeps takes
        bool progresses;    // the checkpoint rises at every look
        DWORD doneAfterMs;  // when the service runs
        int exitCode;
    };
    // The first case runs after five sleeps of a second, past its hint but within the thirty
    // seconds. The second takes eight sleeps of five seconds, 40 in all, and is waited for because
    // its checkpoint rises. The third would run after 100 seconds, but nothing moves and the wait
    // gives up first.
    const Case rows[] = {
        // Five seconds in init, with the library's first hint and no progress.
        {"FiveSecondsWithoutProgress", 2000, 1000, false, 5000, 0},
        // Forty seconds of progress reports, past any fixed bound.
        {"FortySecondsOfProgress", 3000, 5000, true, 40000, 0},
        // Nothing for longer than the verbs' thirty seconds.
        {"StuckPastTheLeastWait", 3000, 5000, false, 100000, 1},
    };
    for (const Case& row : rows) {
        SCOPED_TRACE(row.name);
        emulator::reset();
        emulator::skipSleeps();
        install();
        DWORD elapsed = 0;
        DWORD checkPoint = 1;
        // Plays the service between two looks of the wait. The status is set before the checkpoint
        // rises, so the looks see 1, 2, 3 in a case that progresses and 1 each time in one that
        // does not. The hook uses this round's locals by reference and has to be removed before
        // they go.
        emulator::onSleep([&](DWORD) {
            emulator::advanceClock(row.stepMs);
            elapsed += row.stepMs;
            emulator::setServiceStatus(kName, elapsed >= row.doneAfterMs
                                                  ? statusOf(SERVICE_RUNNING)
                                                  : startPending(checkPoint, row.waitHint));
            checkPoint += row.progresses ? 1 : 0;
        });
        TestService host;
        EXPECT_EQ(runMain(host, {"start"}), row.exitCode);
        emulator::onSleep(nullptr);
        EXPECT_EQ(emulator::standardOutput() + emulator::standardError(),
                  row.exitCode == 0 ? "start: ok\r\n"
                                    : "start: failed, error 1460: This operation returned because "
                                      "the timeout period expired.\r\n");
    }
}

// Each state by its name, the pending ones among them.
TEST_F(CommandLine, StatusNamesEveryState) {
    // The order is that of the SERVICE_ constants, which run from 1 for stopped to 7 for paused,
    // since the test indexes by state minus SERVICE_STOPPED: running is 4 and takes names[3].
    const char* const names[] = {"stopped",          "start pending", "stop pending", "running",
                                 "continue pending", "pause pending", "paused"};
    for (DWORD state = SERVICE_STOPPED; state <= SERVICE_PAUSED; ++state) {
        SCOPED_TRACE(state);
        emulator::reset();
        install();
        emulator::setServiceStatus(kName, statusOf(state));
        TestService host;
        EXPECT_EQ(runMain(host, {"status"}), 0);
        EXPECT_EQ(emulator::standardOutput(), std::string("status: ") +
                                                  names[state - SERVICE_STOPPED] +
                                                  ", starts automatically\r\n");
    }
}

TEST_F(CommandLine, PauseContinueAndControlReachTheBody) {
    std::vector<DWORD> controls;
    std::mutex mutex;
    // The handler below is passed as a plain function pointer, which rules out captures, so what
    // it needs comes through the context pointer. The mutex is there because the controls arrive
    // on a thread other than the one that reads them at the end.
    struct Context {
        std::vector<DWORD>* controls;
        std::mutex* mutex;
    } context{&controls, &mutex};
    // Set for the class and not for one object, and before the service starts, so that pause and
    // continue are among the controls it reports as accepted.
    CService::setControlHandler(
        SERVICE_ACCEPT_PAUSE_CONTINUE,
        [](DWORD control, DWORD, LPVOID, LPVOID c) -> DWORD {
            auto* seen = static_cast<Context*>(c);
            std::lock_guard<std::mutex> lock(*seen->mutex);
            seen->controls->push_back(control);
            return NO_ERROR;
        },
        &context);
    install();
    TestService host;
    TestService service;
    service.setRunMode(TestService::RunMode::WaitForStop);
    ASSERT_EQ(service.StartServiceA(kName), 0);
    HostThread run(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));
    EXPECT_EQ(runMain(host, {"pause"}), 0);
    EXPECT_EQ(runMain(host, {"status"}), 0);
    EXPECT_EQ(runMain(host, {"control", "200"}), 0);
    EXPECT_EQ(runMain(host, {"continue"}), 0);
    EXPECT_EQ(runMain(host, {"stop"}), 0);
    EXPECT_EQ(emulator::standardOutput(),
              "pause: ok\r\nstatus: paused, process 16962, accepts stop|pause-continue|shutdown, "
              "starts automatically\r\n"
              "control: ok\r\ncontinue: ok\r\nstop: ok\r\n");
    EXPECT_EQ(emulator::standardError(), "");
    EXPECT_EQ(run.join(), 0);
    emulator::joinServiceThread();
    // Taken away after the threads are joined, so no control can still be on its way, and before
    // the test ends, because the context is a local and the class would keep a pointer to it.
    CService::setControlHandler(0, nullptr, nullptr);
    std::lock_guard<std::mutex> lock(mutex);
    // The stop is missing from the list although the verb was sent: the library takes it itself
    // and hands the other three on in the order they came.
    EXPECT_EQ(controls, (std::vector<DWORD>{SERVICE_CONTROL_PAUSE, 200, SERVICE_CONTROL_CONTINUE}));
}

// A configured install refused once the entry is made names the step and the
// record's field that set it, and leaves no entry; a refused creation names
// none.
TEST_F(CommandLine, ARefusedInstallNamesItsStepAndField) {
    using Set = std::function<void(CService::Configuration&)>;
    // Static so that the lambda in the table can name it without a capture, and so that the
    // pointer put in the configuration stays good.
    static const char* const kEnvironment[] = {"MODE=test", nullptr};
    // `named` is what stands between "failed" and ", error" in the line, empty when no step is to
    // be told. Each row sets a single field and refuses the operation that field needs.
    struct Step {
        const char* named;
        Set set;
        Op refusing;
    };
    // The description, the failure-actions flag and the preshutdown timeout go through the same
    // system call, so the call alone does not tell which of them was refused. With one field set
    // in each row, the first such call belongs to that field, and the name in the line has to come
    // from the step.
    const Step steps[] = {
        {" at the account and dependencies (account, dependOnServices, dependOnGroups)",
         [](CService::Configuration& c) { c.account = "NT AUTHORITY\\LocalService"; },
         Op::ChangeServiceConfig},
        {" at the description (description)",
         [](CService::Configuration& c) { c.description = "Keeps time"; },
         Op::ChangeServiceConfig2},
        {" at the failure-actions flag (failureActionsOnError)",
         [](CService::Configuration& c) { c.failureActionsOnError = true; },
         Op::ChangeServiceConfig2},
        {" at the preshutdown timeout (preshutdownTimeoutMs)",
         [](CService::Configuration& c) { c.preshutdownTimeoutMs = 30000; },
         Op::ChangeServiceConfig2},
        {" at the environment (environment)",
         [](CService::Configuration& c) { c.environment = kEnvironment; }, Op::RegOpenKeyEx},
        {" at the event source (eventSource)",
         [](CService::Configuration& c) { c.eventSource = 1; }, Op::RegCreateKeyEx},
        {" at the security descriptor (securityDescriptor)",
         [](CService::Configuration& c) { c.securityDescriptor = "D:(A;;RPWP;;;BU)"; },
         Op::SetServiceObjectSecurity},
        {"", [](CService::Configuration& c) { c.description = "Keeps time"; }, Op::CreateService},
        // Refused before anything is made: no step to name.
        {"", [](CService::Configuration& c) { c.securityDescriptor = "D:(A;;RPWP;;;BU)"; },
         Op::ConvertStringSecurityDescriptor},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.named);
        emulator::reset();
        CService::Configuration c;
        step.set(c);
        emulator::failOperation(step.refusing, true, ERROR_INVALID_PARAMETER);
        TestService host;
        EXPECT_EQ(runMain(host, {"install"}, c), 1);
        EXPECT_EQ(emulator::standardError(), std::string("install: failed") + step.named +
                                                 ", error 87: The parameter is incorrect.\r\n");
        EXPECT_EQ(emulator::standardOutput(), "");
        EXPECT_FALSE(emulator::findService(kName)) << "all or nothing";
    }
}

// Without memory for the stored configuration, at any allocation, the status
// is still told, without the start type, and nothing is left allocated.
TEST_F(CommandLine, StatusWithoutMemoryLeavesOutTheStartType) {
    const std::string whole = "status: stopped, starts automatically\r\n";
    const std::string without = "status: stopped\r\n";
    bool leftOut = false;
    // Walks the failure through the allocations one at a time. A round whose number lies beyond
    // the last allocation made fails nothing and prints the whole line, which is why both lines
    // are allowed; leftOut then makes sure that at least one round did hit the configuration.
    for (int nth = 1; nth <= 12; ++nth) {
        SCOPED_TRACE(nth);
        emulator::reset();
        // Comes before the failing allocation is chosen, so that the installation has its memory
        // and the count falls on the status verb.
        install();
        emulator::failAllocation(nth);
        {
            // The inner block destroys the host before the live allocations are counted, so that
            // nothing it holds itself is taken for a leak.
            TestService host;
            EXPECT_EQ(runMain(host, {"status"}), 0);
        }
        const std::string told = emulator::standardOutput();
        EXPECT_TRUE(told == whole || told == without) << told;
        leftOut = leftOut || told == without;
        EXPECT_EQ(emulator::liveAllocations(), 0);
    }
    EXPECT_TRUE(leftOut) << "some allocation is the stored configuration's";
}

}  // namespace
