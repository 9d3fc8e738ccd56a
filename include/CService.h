// quendle: run a program as a Windows service hosted in its own process.
//
// Derive from CService, supply init, run and cleanup, construct one instance,
// name it, and call start() when the service control manager launched the
// process (or runInConsole() when start() returns 1: started by hand).
//
// One instance. The library's callbacks (the service main routine, the
// control handler, the console handler) reach the most recently
// default-constructed CService, copies aside. Construct no other CService in
// a process that runs as a service, not even a short-lived helper: a helper
// made and destroyed inside run() leaves the service deaf to its next stop; one
// made and destroyed before start() leaves the dispatcher no service to run
// (the manager says 1053, ERROR_SERVICE_REQUEST_TIMEOUT). The configuring,
// status and waiting members are static and need no object at all
// (CService::queryStatus(...)); call StartServiceA and StopService on the
// running object itself: they use neither its name nor its state. Keep the
// object alive until start() has returned.
//
// Threads. start() hands the calling thread to the dispatcher; init, run and
// cleanup then run, in that order, on a thread of the system's, without the
// library's lock held. Stop and shutdown controls arrive on the thread that
// called start(). stop(), stopWithError(), isRunning(), waitForStop() and
// reportProgress() may be called from any thread.
//
// Failures. A member that fails returns -1 (start and runInConsole: 1), and
// GetLastError() on the calling thread then holds the Windows error code of
// the platform call that failed, or the library's own: 87
// (ERROR_INVALID_PARAMETER) for a null argument, 206
// (ERROR_FILENAME_EXCED_RANGE) when the executable's path cannot be read whole,
// 8 (ERROR_NOT_ENOUGH_MEMORY). Names are NUL-terminated strings in the ANSI
// code page, or in UTF-8 after setUtf8Mode(true); the object keeps copies of
// its own.
//
// Nothing may be thrown out of init, run or cleanup: the library is built
// without exception support, and an exception ends the process (one out of
// init leaves the manager showing START_PENDING for good). To give up in
// init, call stopWithError() or stopWithServiceError() there: run is still
// called and should return at once, as isRunning() is false; cleanup runs,
// and the manager sees the service stop with that exit code, never running:
// once such an init returns the service reports SERVICE_STOP_PENDING.
//
// Two clashes with the Windows headers. StartServiceA here is a member: inside
// a class derived from CService, call the Win32 function as ::StartServiceA
// (the StartService macro names the member there), and call the member by its
// own name, service.StartServiceA(...), not through the StartService macro,
// which is StartServiceW with UNICODE. windows.h comes first here: a unit that
// needs winsock2.h includes it before this header (or defines
// WIN32_LEAN_AND_MEAN).
#ifndef QUENDLE_CSERVICE_H
#define QUENDLE_CSERVICE_H

// Only windows.h: the header needs no C or C++ runtime header, so it serves a
// host of either Windows ABI whatever runtime it links. (Off Windows, where
// the library runs over an emulated service control manager for its tests,
// the emulated platform's own windows.h stands in.)
#include <windows.h>
#define QUENDLE_CALLBACK WINAPI
#if !defined(_WIN32)
#define QUENDLE_API __attribute__((visibility("default")))
#elif defined(QUENDLE_BUILDING_LIBRARY)
#define QUENDLE_API
#else
#define QUENDLE_API __declspec(dllimport)
#endif

class QUENDLE_API CService {
public:
    // ---- The object and its run ----

    // Registers this object as the one the callbacks reach (copies do not).
    CService();
    CService(const CService& other);
    CService& operator=(const CService& other);
    // Calls stop(); destroy the object only after start() has returned.
    virtual ~CService();

protected:
    // After run has returned; then the service is reported stopped.
    virtual void cleanup() = 0;
    // While the service is reported start-pending, with isRunning() already
    // true; no control is accepted yet.
    virtual void init() = 0;
    // The body, while the service is reported running: work until
    // isRunning() reads false (or waitForStop() returns true), then return.
    // A run that goes on after a stop leaves the service STOP_PENDING: a
    // start is refused (1056) and `net stop` gives up until it returns, and at
    // system shutdown Windows ends the process once its service shutdown
    // timeout has passed, with cleanup not run.
    virtual void run() = 0;

public:
    // Copies the service name that start() and uninstall() use. Null leaves
    // the name as it was (last error 87); do not change it while the service
    // runs.
    void setName(const char* name);
    // Runs the service under the dispatcher, when the manager launched this
    // process: reports start-pending, calls init, reports running, calls run,
    // then cleanup, then reports stopped. Blocks until the service has stopped
    // and returns 0; 1 when the process cannot connect to the dispatcher:
    // 1063 (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) when the manager did not
    // launch it, at once on Windows; 1056 (ERROR_SERVICE_ALREADY_RUNNING)
    // when start() is called a second time in the process. A control that
    // still arrives after the final report (a stop racing the end of the run)
    // is answered with no report: the manager keeps showing how the run ended.
    int start();
    // Clears the running flag, so that run() returns; reports nothing and
    // waits for nothing. Any thread.
    void stop();
    // True while the body may go on: from the registration of the control
    // handler until a stop, a shutdown or stop(). Any thread.
    bool isRunning();
    // Ends the run as stop() does, and tells Windows the service failed: the
    // final SERVICE_STOPPED report carries win32ExitCode as its Windows exit
    // code (0 is a clean stop, as stop() is). For giving up in init, or in
    // run or from any thread while the run goes on, until cleanup has returned.
    // The first failure of a run is the one reported; each run starts clean,
    // and stop() stays a clean stop. On an object other than the one whose
    // run goes on, or when none does, it is stop() and records nothing. Any
    // thread. Windows' recovery actions run after such a stop only when the
    // service's "actions for stops with errors" flag is set
    // (setFailureActionsOnError).
    void stopWithError(unsigned long win32ExitCode);
    // The same with a code of the service's own: the final report carries
    // 1066 (ERROR_SERVICE_SPECIFIC_ERROR) and serviceExitCode as the
    // service-specific exit code.
    void stopWithServiceError(unsigned long serviceExitCode);
    // Blocks until the running flag is down, or for `milliseconds` at most
    // (INFINITE: for good); true when the flag is down, false when the time
    // ran out. What run() waits on rather than polling isRunning(): stop(),
    // stopWithError(), a stop or shutdown control, the console's events and
    // the destructor wake every waiter at once. True at once when the flag is
    // down already, before a run too. Any thread; every waiter returns before
    // the object is destroyed.
    bool waitForStop(unsigned long milliseconds);
    // Tells Windows that a long start or stop is still making progress, so
    // that neither the manager nor a client waiting on it gives up: reports
    // SERVICE_START_PENDING while init runs, and SERVICE_STOP_PENDING once the
    // run is ending (after a stop, a shutdown, stopWithError(), or run()
    // returning on its own), each call with the next checkpoint of that
    // phase and `waitHintMilliseconds` as the time until the next call or the
    // end of the phase. Call it at least that often. From init, run, cleanup
    // or any thread while the run goes on. True when a report was made.
    // False with the last error 0 when none is due (running, with nothing
    // pending; or a console run, which reports nothing); 1062
    // (ERROR_SERVICE_NOT_ACTIVE) on an object whose run does not go on, or
    // before init and after the final report; or SetServiceStatus's code.
    bool reportProgress(unsigned long waitHintMilliseconds);
    // The arguments the service was started with: the service's name, then
    // what StartService was given (sc start NAME a b: "a", "b"). Not the
    // installed command line, which the host's main() receives. Readable
    // from init until cleanup has returned, from any thread; outside the run,
    // the count is 0 and every argument null. The strings stay valid until
    // cleanup has returned.
    unsigned long startArgumentCount();
    const char* startArgument(unsigned long index);

    // ---- Controls ----

    // Before start(): whether the service also takes SERVICE_CONTROL_PRESHUTDOWN
    // (by default it does not). At system shutdown Windows then sends it
    // preshutdown first and waits for the service to report SERVICE_STOPPED, up
    // to the service's preshutdown timeout (10 s by default since Windows 10
    // version 1703, 180 s before; setPreshutdownTimeout), as long as it keeps
    // reporting progress; the service stops as at a shutdown control. Without
    // it, Windows gives a service only a few seconds at shutdown, then ends
    // the process, with cleanup perhaps unfinished. The reports made after
    // the call carry the choice (SERVICE_ACCEPT_PRESHUTDOWN while running and
    // while stopping).
    static void acceptPreshutdown(bool accepted);

    // Before start(): the controls the service takes beyond stop, shutdown and
    // interrogate, and the host's handler for them (null: none, as by
    // default). `controlsAccepted` holds SERVICE_ACCEPT_* flags:
    // PAUSE_CONTINUE (2), PARAMCHANGE (8), NETBINDCHANGE (0x10),
    // HARDWAREPROFILECHANGE (0x20), POWEREVENT (0x40), SESSIONCHANGE (0x80),
    // TIMECHANGE (0x200), TRIGGEREVENT (0x400), USERMODEREBOOT (0x800); the
    // library's own (stop, shutdown, preshutdown) are left out. The reports
    // accept them while the service runs or is paused. The handler is called
    // on the thread that called start(), one control at a time, with the
    // control, the event type and the event data, and `context`; what it
    // returns is the answer the manager gets: NO_ERROR, an error such as
    // ERROR_CALL_NOT_IMPLEMENTED, or BROADCAST_QUERY_DENY to refuse a power
    // query. The event data is valid only during the call: copy what is kept.
    // Custom commands (128 to 255) and device events (which come only after
    // RegisterDeviceNotification with serviceStatusHandle() and
    // DEVICE_NOTIFY_SERVICE_HANDLE) need no flag. A pause (continue) is
    // reported SERVICE_PAUSE_PENDING (SERVICE_CONTINUE_PENDING) around the
    // handler, then SERVICE_PAUSED (SERVICE_RUNNING), or the state before when
    // the handler returns an error; refused with 1061
    // (ERROR_SERVICE_CANNOT_ACCEPT_CTRL) while the service starts or stops.
    // A control nothing takes gets ERROR_CALL_NOT_IMPLEMENTED. Not to be
    // changed while a run goes on.
    static void setControlHandler(unsigned long controlsAccepted, LPHANDLER_FUNCTION_EX handler,
                                  void* context);
    // True while the service is reported SERVICE_PAUSED: what run() looks at
    // to hold its work. Any thread.
    bool isPaused();
    // The service's status handle while its run under the manager goes on,
    // for RegisterDeviceNotification (DEVICE_NOTIFY_SERVICE_HANDLE) in init;
    // unregister in cleanup. Null outside the run and in a console run.
    SERVICE_STATUS_HANDLE serviceStatusHandle();

    // ---- Console ----

    // The same body in a console, for a process started by hand (start()
    // returned 1): init, run and cleanup on the calling thread, with the
    // running flag up until Ctrl+C, Ctrl+Break or the console closing calls
    // stop(). No status report is made. Once cleanup has returned: 0, or
    // after stopWithError() or stopWithServiceError() the Windows exit code
    // the manager would have been shown (the code given, or 1066), so that
    // `return service.runInConsole();` in main ends the process with it. 1,
    // with nothing run, when the console handler cannot be installed, when
    // this object runs already (1056, ERROR_SERVICE_ALREADY_RUNNING) or is not
    // the registered one (5023, ERROR_INVALID_STATE); a host whose own failure
    // code may be 1 (ERROR_INVALID_FUNCTION) tells the two apart by whether
    // its init ran. When it returns, no console handler touches the object.
    int runInConsole();
    // The same, with start parameters for the body to read as under the
    // manager (argv[0] the service's name, then the rest); they must stay
    // valid until it returns. A null argv is no parameters: the count reads
    // 0, whatever argc says.
    int runInConsole(unsigned long argc, char** argv);

    // Whether the service control manager launched this process: its parent
    // process is services.exe. It asks the manager nothing and does not
    // block, so a host's main can choose between start() and a console run,
    // or its own command line, before connecting. False with the last error 0
    // when another process started it (or its parent has ended); false with
    // a code when the process list cannot be read.
    static bool isLaunchedByManager();

    // ---- Install and configure by name ----

    // Registers the running executable (the host program, not this DLL), by
    // its full path in double quotes, as an automatically started service in
    // its own process running as LocalSystem. 0 when the entry was created.
    // Once the manager is open both names are stored in the object, even if
    // the entry is then refused: 1073 (ERROR_SERVICE_EXISTS) when the name is
    // taken, 1078 (ERROR_DUPLICATE_SERVICE_NAME) when the display name is,
    // 123 (ERROR_INVALID_NAME) for an empty name or one with a slash,
    // 5 (ERROR_ACCESS_DENIED) without administrator rights. The path is read
    // in UTF-16 and registered whole, whatever characters its folders' names
    // have; a path that cannot be read whole is refused with 206
    // (ERROR_FILENAME_EXCED_RANGE) and nothing is registered.
    int install(const char* serviceName, const char* displayName);

    // What install registers beyond the names, in one record. Every field's
    // zero (what a default-constructed record holds) is what the
    // two-argument install registers. `size` tells the library which release
    // of the record the host was built with: set by the compiler, it needs no
    // version number kept by hand, and a later release that adds fields at
    // the end reads a record of this size with those fields zero. A size the
    // library does not know is refused with 87, rather than half applied.
    // Lists are arrays of strings closed by a null entry (null: none).
    struct Configuration {
        unsigned long size = sizeof(Configuration);
        // SERVICE_AUTO_START (2), SERVICE_DEMAND_START (3) or
        // SERVICE_DISABLED (4); 0 is SERVICE_AUTO_START; another value is
        // refused with 87 before the manager is asked.
        unsigned long startType = 0;
        bool delayedAutoStart = false;
        // The account and its password, as setAccount takes them; null runs
        // the service as LocalSystem, and the password is then not used.
        const char* account = nullptr;
        const char* password = nullptr;
        const char* description = nullptr;
        // What must run first: services by name, load-order groups by theirs
        // (the library adds the manager's '+').
        const char* const* dependOnServices = nullptr;
        const char* const* dependOnGroups = nullptr;
        // Appended to the installed command line after the quoted
        // executable, each quoted so that the host's main receives it as
        // given: argv[1] on is this list at every start. Start parameters
        // are another thing: those reach only the service main routine, for
        // one start.
        const char* const* arguments = nullptr;
        // As setRestartOnFailure and setFailureActionsOnError take them.
        bool restartOnFailure = false;
        unsigned long firstRestartDelayMs = 0;
        unsigned long secondRestartDelayMs = 0;
        unsigned long laterRestartDelayMs = 0;
        unsigned long resetPeriodSeconds = 0;
        bool failureActionsOnError = false;
        // As setPreshutdownTimeout takes it; 0 leaves the manager's default.
        unsigned long preshutdownTimeoutMs = 0;
        // Non-zero: the service's name is also registered as an event source
        // of the Application log, as registerEventSource does. Pointer-wide,
        // so that the record grows on every ABI (a narrower field would sit
        // in x64's tail padding, and the record's size would not tell it).
        // The sizes of earlier releases' records are taken, this field zero.
        ULONG_PTR eventSource = 0;
        // Recovery in full, as setFailureActions takes it, in place of
        // restartOnFailure (a record that sets both is refused with 87):
        // `failureActionCount` actions from `failureActions`, with
        // resetPeriodSeconds above, the reboot message and the command
        // (null: none). A count of 0 sets none.
        const SC_ACTION* failureActions = nullptr;
        unsigned long failureActionCount = 0;
        const char* rebootMessage = nullptr;
        const char* failureCommand = nullptr;
        // The program to register, by its full path (it is quoted, and the
        // arguments follow it); null registers the running executable.
        const char* executable = nullptr;
        // The environment variables the manager gives the service's process,
        // "NAME=value" each, as setEnvironment takes them (null: none).
        const char* const* environment = nullptr;
        // Whether runCommandLine, when the manager launched the process,
        // makes the executable's folder the current directory before start()
        // (useExecutableFolder): a service otherwise starts in
        // %SystemRoot%\System32. The host's own choice: not stored with the
        // entry, and not read back.
        bool executableFolder = false;
        // Least privilege, as setServiceSidType and setRequiredPrivileges
        // take them: 0 (SERVICE_SID_TYPE_NONE) sets no SID type, null no
        // privileges.
        unsigned long serviceSidType = 0;
        const char* const* requiredPrivileges = nullptr;
        // Who may control the service, in SDDL, as setSecurityDescriptor
        // takes it (null: the manager's default).
        const char* securityDescriptor = nullptr;
        // Non-zero: a user account set above is granted "Log on as a service"
        // when it lacks it, as grantLogonRight does (pointer-wide, as
        // eventSource is). Off by default: it changes the machine's policy.
        ULONG_PTR grantLogonRight = 0;
    };
    // The same, configured as `configuration` says, all or nothing, through
    // one manager handle: CreateServiceW with the names, the command line
    // and the start type; then, each only where its field is set and in this
    // order, the account with the dependencies (ChangeServiceConfigA), the
    // account's logon right (the local policy, as grantLogonRight), the
    // description, delayed start, restart on failure (or the full failure
    // actions), the flag for stops with errors, the preshutdown timeout,
    // the SID type and the required privileges (ChangeServiceConfig2A), the
    // security descriptor (SetServiceObjectSecurity), then the environment
    // and last the event source (the registry). The SDDL is converted before
    // the manager is asked, so a text it refuses creates nothing. If any step
    // fails the new entry is deleted again (its key, environment and all,
    // goes with it), a source key the install made is too, so is a logon
    // right it granted (one the account had stays), and the result
    // is -1 with that step's code: the creation's as above; 1057
    // (ERROR_INVALID_SERVICE_ACCOUNT) for an account that does not exist; 87
    // for a setting the manager refuses, which under Wine are delayed start,
    // the flag for stops with errors, the SID type and the required
    // privileges. The names are stored as by the
    // two-argument install. The password is handed to the manager and kept
    // nowhere.
    int install(const char* serviceName, const char* displayName,
                const Configuration& configuration);
    // Marks the service named by the object for deletion; it neither stops
    // the service nor waits. 0 when marked; 1060 (ERROR_SERVICE_DOES_NOT_EXIST)
    // for no such service, 1072 (ERROR_SERVICE_MARKED_FOR_DELETE) when marked
    // already.
    int uninstall();

    // Configuring an installed service. Static: each acts on the service
    // named in the call and uses no object, so a management tool calls it as
    // CService::setDescription(...), and a service on its running object. Each opens the
    // manager (SC_MANAGER_CONNECT) and the service with the least right the
    // change needs, makes its one call, and closes both handles. 0 when the
    // manager took the change; -1 otherwise, with the code in GetLastError():
    // 87 (ERROR_INVALID_PARAMETER) for a null argument or a refused value,
    // 5 (ERROR_ACCESS_DENIED) without the right, 1060
    // (ERROR_SERVICE_DOES_NOT_EXIST) for a name not installed. Changes take
    // effect at the service's next start.

    // The text the service list shows beside the name; "" removes it.
    // Needs SERVICE_CHANGE_CONFIG.
    static int setDescription(const char* serviceName, const char* description);
    // SERVICE_AUTO_START (2), SERVICE_DEMAND_START (3) or SERVICE_DISABLED
    // (4); any other value, boot and system starts included, is refused with
    // 87 before the manager is asked. Needs SERVICE_CHANGE_CONFIG.
    static int setStartType(const char* serviceName, unsigned long startType);
    // An automatic start shortly after the other automatic services, or not.
    // Needs SERVICE_CHANGE_CONFIG.
    static int setDelayedAutoStart(const char* serviceName, bool delayed);
    // Restart the service after a failure: the first, second and each later
    // failure after its own delay in milliseconds; the count of failures goes
    // back to 0 after resetPeriodSeconds without one. A failure is a process
    // that ends without reporting SERVICE_STOPPED, and, once
    // setFailureActionsOnError(name, true), a stop with a non-zero exit code
    // (stopWithError). Needs SERVICE_CHANGE_CONFIG and SERVICE_START.
    static int setRestartOnFailure(const char* serviceName, unsigned long firstDelayMs,
                                   unsigned long secondDelayMs, unsigned long laterDelayMs,
                                   unsigned long resetPeriodSeconds);
    // Recovery in full: after the first failure the manager takes
    // actions[0], after the second actions[1], and so on, the last one for
    // every later failure; each SC_ACTION is SC_ACTION_NONE (0),
    // SC_ACTION_RESTART (1), SC_ACTION_REBOOT (2) or SC_ACTION_RUN_COMMAND (3)
    // with its delay in milliseconds (another type is refused with 87 before
    // the manager is asked). The count goes back to 0 after
    // resetPeriodSeconds without a failure. `rebootMessage` is broadcast
    // before a reboot, `command` is the command line a run-command action
    // runs; for either, null leaves what is stored and "" removes it. An
    // actionCount of 0 removes every action and the reset period. Needs
    // SERVICE_CHANGE_CONFIG, and SERVICE_START when an action restarts. A
    // reboot action needs SeShutdownPrivilege enabled in the caller's token:
    // for that call only, the library enables it (OpenProcessToken,
    // AdjustTokenPrivileges) and then puts it back as it was; a token that
    // does not hold it (not elevated) gets the manager's 1314
    // (ERROR_PRIVILEGE_NOT_HELD).
    static int setFailureActions(const char* serviceName, const SC_ACTION* actions,
                                 unsigned long actionCount, unsigned long resetPeriodSeconds,
                                 const char* rebootMessage, const char* command);
    // Removes every failure action and the reset period. Needs
    // SERVICE_CHANGE_CONFIG.
    static int removeFailureActions(const char* serviceName);
    // The command line the manager starts the service with: `executable` by
    // its full path (null: the running one), quoted, then `arguments` (closed
    // by a null entry; null: none), each quoted as install quotes them; so
    // an installed service can follow its program to another folder.
    // ChangeServiceConfigW, the line in UTF-16 (from the host's text in
    // either mode). Needs SERVICE_CHANGE_CONFIG.
    static int setExecutable(const char* serviceName, const char* executable,
                             const char* const* arguments);
    // The environment variables the manager gives the service's process
    // beside the system's: "NAME=value" each, closed by a null entry; null or
    // empty removes them (an entry without '=' is refused with 87). The
    // manager keeps them as the Environment value (REG_MULTI_SZ) of the
    // service's key, HKLM\SYSTEM\CurrentControlSet\Services\<name>, which
    // this writes in UTF-16 (from the host's text in either mode) once the
    // service is opened with SERVICE_CHANGE_CONFIG.
    static int setEnvironment(const char* serviceName, const char* const* variables);
    // Makes the running executable's folder the process's current
    // directory, so that relative paths in a service's files resolve beside
    // it rather than in %SystemRoot%\System32, where the manager starts it.
    // Call it before start(), or set Configuration::executableFolder for
    // runCommandLine. 0, or -1 with SetCurrentDirectoryW's code (or 206 when
    // the path cannot be read whole).
    static int useExecutableFolder();
    // The service's own SID in its process's token: SERVICE_SID_TYPE_NONE
    // (0), SERVICE_SID_TYPE_UNRESTRICTED (1: "NT SERVICE\<name>" may then
    // be granted exactly the files it needs) or SERVICE_SID_TYPE_RESTRICTED
    // (3: also a write-restricted token); another value is refused with 87
    // before the manager is asked. Needs SERVICE_CHANGE_CONFIG.
    static int setServiceSidType(const char* serviceName, unsigned long sidType);
    // The only privileges the service's process keeps (SeChangeNotifyPrivilege
    // is always kept), by name ("SeBackupPrivilege", ...), closed by a null
    // entry; null or empty removes the list, and the process keeps all its
    // account has. Needs SERVICE_CHANGE_CONFIG.
    static int setRequiredPrivileges(const char* serviceName, const char* const* privileges);
    // Who may open the service for what: its security descriptor from
    // `sddl`, converted by ConvertStringSecurityDescriptorToSecurityDescriptorA
    // (SDDL_REVISION_1; the text is ASCII in either mode) before the manager
    // is asked, which refuses a malformed one with its code (1336,
    // ERROR_INVALID_ACL, for a bad ACE; 1337, ERROR_INVALID_SID; 87), then
    // applied by SetServiceObjectSecurity with exactly the parts the text
    // holds: the DACL ("D:"), needing WRITE_DAC; the owner and the group
    // ("O:", "G:"), needing WRITE_OWNER. A text with a SACL ("S:") is refused
    // with 87: setting one needs the handle opened with ACCESS_SYSTEM_SECURITY
    // and the caller's SeSecurityPrivilege enabled, and the manager's audit
    // entries are left as they are. The parts not given stay as they were.
    // To let one group query, start and stop the service and keep what
    // Windows' default gives (LocalSystem, Administrators, interactive and
    // service logons), with the group's SID (or "BU", the local users):
    //   "D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)"
    //   "(A;;CCLCSWLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;SU)"
    //   "(A;;CCLCSWRPWPLORC;;;S-1-5-21-...-1234)"
    // where CC is SERVICE_QUERY_CONFIG, LC SERVICE_QUERY_STATUS, SW
    // SERVICE_ENUMERATE_DEPENDENTS, RP SERVICE_START, WP SERVICE_STOP, DT
    // SERVICE_PAUSE_CONTINUE, LO SERVICE_INTERROGATE, CR
    // SERVICE_USER_DEFINED_CONTROL, DC SERVICE_CHANGE_CONFIG, SD DELETE, RC
    // READ_CONTROL, WD WRITE_DAC, WO WRITE_OWNER.
    static int setSecurityDescriptor(const char* serviceName, const char* sddl);
    // The name the service list shows; 1078 (ERROR_DUPLICATE_SERVICE_NAME)
    // when another service has it. Needs SERVICE_CHANGE_CONFIG.
    static int setDisplayName(const char* serviceName, const char* displayName);
    // How a failure to start is taken at boot: SERVICE_ERROR_IGNORE (0),
    // SERVICE_ERROR_NORMAL (1, what install registers), SERVICE_ERROR_SEVERE
    // (2) or SERVICE_ERROR_CRITICAL (3); another value is refused with 87
    // before the manager is asked. Needs SERVICE_CHANGE_CONFIG.
    static int setErrorControl(const char* serviceName, unsigned long errorControl);
    // Whether the failure actions also follow a stop whose report carries an
    // error ("actions for stops with errors"). Needs SERVICE_CHANGE_CONFIG.
    static int setFailureActionsOnError(const char* serviceName, bool enabled);
    // The account the service runs as: "NT AUTHORITY\LocalService" or
    // "NT AUTHORITY\NetworkService" (least privilege, the usual choice),
    // "NT SERVICE\<service name>" (its own virtual account), "LocalSystem"
    // (what install registers), or a user (".\name", "DOMAIN\name") with
    // its password. The built-in and virtual accounts take no password: null
    // is passed for them, whatever was given; a null password for a user
    // leaves the stored one as it is. The password goes to the manager and
    // nowhere else: the library keeps no copy. Needs SERVICE_CHANGE_CONFIG.
    // A user also needs the "Log on as a service" right: grantLogonRight.
    static int setAccount(const char* serviceName, const char* account, const char* password);
    // Grants a user account, named as setAccount takes it, the "Log on as a
    // service" right (SeServiceLogonRight) in the local security policy when
    // it lacks it: the manager starts a service as a user only then (1069,
    // ERROR_SERVICE_LOGON_FAILED, otherwise). LookupAccountNameW (".\name"
    // as the bare name), then LsaOpenPolicy with POLICY_LOOKUP_NAMES and
    // POLICY_CREATE_ACCOUNT, LsaEnumerateAccountRights and, when the right
    // is missing, LsaAddAccountRights. 0 when the account holds it (the
    // built-in and virtual accounts: at once, asking nothing); -1 with 87
    // for null or "", 1332 (ERROR_NONE_MAPPED) for an account that does not
    // exist, 5 without administrator rights, or the policy's code. Static.
    static int grantLogonRight(const char* account);
    // What must run before the service: services by name and load-order
    // groups by theirs (the library adds the manager's '+'), each list closed
    // by a null entry; both null or empty removes every dependency. Needs
    // SERVICE_CHANGE_CONFIG.
    static int setDependencies(const char* serviceName, const char* const* services,
                               const char* const* groups);
    // How long the manager waits for the service after a preshutdown control
    // before it goes on with the shutdown (Windows' default: 180000 ms).
    // Needs SERVICE_CHANGE_CONFIG.
    static int setPreshutdownTimeout(const char* serviceName, unsigned long milliseconds);

    // ---- Read back ----

    // What the manager keeps for an installed service, as queryConfiguration
    // gives it: every text, list and action lies in the caller's buffer,
    // behind the record. Lists are closed by a null entry; a text that is not
    // stored is null. The texts are in the ANSI code page (a letter it cannot
    // hold reads as '?'), or in the UTF-8 mode whole in UTF-8, read with the
    // W queries and counted in the needed size as UTF-8 bytes.
    struct StoredConfiguration {
        unsigned long serviceType;
        unsigned long startType;     // SERVICE_AUTO_START (2) ...
        unsigned long errorControl;  // SERVICE_ERROR_NORMAL (1) ...
        // The installed command line, split back by the rules the host's C
        // runtime reads it with: the program, then its arguments.
        const char* executable;
        const char* const* arguments;
        const char* displayName;
        const char* account;  // "LocalSystem" for the default
        const char* description;
        const char* const* dependOnServices;
        const char* const* dependOnGroups;  // without the manager's '+'
        bool delayedAutoStart;
        unsigned long resetPeriodSeconds;
        const char* rebootMessage;
        const char* failureCommand;
        unsigned long failureActionCount;
        const SC_ACTION* failureActions;
        bool failureActionsOnError;
        unsigned long preshutdownTimeoutMs;
        // Whether the name is registered as an Application log source.
        bool eventSource;
        // The Environment value of the service's key, entry by entry.
        const char* const* environment;
        unsigned long serviceSidType;
        const char* const* requiredPrivileges;
        // The fields the manager would not give, as bits: such a field reads
        // 0 or null, and says nothing of what the service has. Wine 8.0
        // answers 124 (ERROR_INVALID_LEVEL) for delayed start, the failure
        // actions (with their reset period, message and command), the flag
        // for stops with errors, the SID type and the required privileges,
        // so those five bits are set there.
        // Wine's QueryServiceConfig also gives no dependencies: the lists are
        // read from where Wine keeps them, the service's DependOnService and
        // DependOnGroup values, when the manager gives none.
        unsigned long unknownFields;
        // Who may control the service: its owner, group and DACL in SDDL
        // (QueryServiceObjectSecurity, ConvertSecurityDescriptorToString-
        // SecurityDescriptorA; ASCII, so UTF-8 too); the SACL is not read.
        // Unknown where the manager gives a descriptor without an owner,
        // which no service it keeps has: Wine 8.0 gives every service the
        // same empty DACL ("D:"), whatever was set.
        const char* securityDescriptor;
        enum Unknown : unsigned long {
            kUnknownDescription = 1,
            kUnknownDelayedAutoStart = 2,
            kUnknownFailureActions = 4,
            kUnknownFailureActionsOnError = 8,
            kUnknownPreshutdownTimeout = 16,
            kUnknownServiceSidType = 32,
            kUnknownRequiredPrivileges = 64,
            kUnknownSecurityDescriptor = 128
        };
    };
    // Reads the named service's stored configuration into `buffer`, `size`
    // bytes (aligned as the record is), as Windows' own queries do: 0 when it
    // was filled; -1 with 122 (ERROR_INSUFFICIENT_BUFFER) when `size` is too
    // small, with nothing written to the buffer and `*needed` the size that
    // holds it all (call with a null buffer and size 0 to learn it); once the
    // configuration is read, `needed` (when not null) is set on success too.
    // Opens the manager (SC_MANAGER_CONNECT) and the service with
    // SERVICE_QUERY_CONFIG and READ_CONTROL (for the descriptor's owner,
    // group and DACL) only; then QueryServiceConfigA, QueryServiceConfig2A
    // for each optional setting (their W forms in the UTF-8 mode),
    // QueryServiceObjectSecurity, and the service's key and the event
    // source's with KEY_QUERY_VALUE. Fails as the configuring members do.
    static int queryConfiguration(const char* serviceName, StoredConfiguration* buffer,
                                  unsigned long size, unsigned long* needed);

    // The named service's status as the manager has it now: state, accepted
    // controls, both exit codes, checkpoint, wait hint and process id
    // (QueryServiceStatusEx). Opens the manager (SC_MANAGER_CONNECT) and the
    // service with SERVICE_QUERY_STATUS only. 0, or -1 with the code as for
    // the configuring members. Static, as they are.
    static int queryStatus(const char* serviceName, SERVICE_STATUS_PROCESS& status);

    // ---- Operate by name ----

    // Asks the manager to start the named service; returns once the request
    // is accepted (0), without waiting for it to run; 1056
    // (ERROR_SERVICE_ALREADY_RUNNING) when it runs already.
    int StartServiceA(const char* serviceName);
    // The same, with start parameters that the service's init, run and
    // cleanup read through startArgument(1) on (the manager puts the name
    // first). Needs no object: CService::StartServiceA(name, 2, args). 87 for
    // a null list or entry.
    static int StartServiceA(const char* serviceName, unsigned long argumentCount,
                             const char* const* arguments);
    // Sends the named service a stop; returns once it is delivered (0),
    // without waiting for it to stop; 1062 (ERROR_SERVICE_NOT_ACTIVE) when it
    // is not running, 1061 (ERROR_SERVICE_CANNOT_ACCEPT_CTRL) while it is
    // still in init.
    int StopService(const char* serviceName);

    // Waits until the named service reports `state` (SERVICE_STOPPED ...
    // SERVICE_PAUSED), for `milliseconds` at most (INFINITE: for good); the
    // same rights and handles as queryStatus, held for the wait. 0 once the
    // state is reported. -1 otherwise, the last error saying why: 1460
    // (ERROR_TIMEOUT) when the time ran out; when waiting for
    // SERVICE_RUNNING, at once when the service is (or comes to be) stopped,
    // with its Windows exit code (1066, ERROR_SERVICE_SPECIFIC_ERROR, with its
    // own code in dwServiceSpecificExitCode; 1077,
    // ERROR_SERVICE_NEVER_STARTED, for one never started), or 1062
    // (ERROR_SERVICE_NOT_ACTIVE) when it stopped cleanly; 87 for another
    // state. `status`, when given, holds the last status read. The state is
    // read first; when it is not reached yet, the manager's notice of a
    // change (NotifyServiceStatusChangeW, looked up when called) ends the
    // wait, in an alertable wait of the calling thread (which runs any other
    // asynchronous call queued to it), with the status read at a tenth of the
    // wait hint within 1 to 10 s meanwhile, as Windows advises. Without a
    // notice (the function missing or refusing), it polls at that interval,
    // and within a twentieth of the time waited so far, so that a short start
    // is seen promptly. Any thread; static.
    static int waitForState(const char* serviceName, unsigned long state,
                            unsigned long milliseconds, SERVICE_STATUS_PROCESS* status = nullptr);

    // The same, for a service that reports its progress: the wait goes on as
    // long as the service moves, and gives up only when it does not. Each new
    // checkpoint or state is progress; with none for the service's last wait
    // hint, or for `leastMilliseconds` when that is longer, -1 with 1460
    // (ERROR_TIMEOUT). A hint beyond 10 minutes counts as 10 minutes, so that
    // a service that stops moving is given up within the longer of 10 minutes
    // and `leastMilliseconds`; one that goes on raising its checkpoint is
    // waited for as long as it does, as Windows advises a client to wait
    // (INFINITE as `leastMilliseconds`: for good). Its other results, rights,
    // handles and notices are waitForState's. Static.
    static int waitWhileProgressing(const char* serviceName, unsigned long state,
                                    unsigned long leastMilliseconds,
                                    SERVICE_STATUS_PROCESS* status = nullptr);

    // Controls by name. Static, as the configuring members: each opens the
    // manager (SC_MANAGER_CONNECT) and the service with the one right its
    // control needs, sends it (ControlService), and closes both handles, the
    // service's first. 0 once the service has taken the control; -1
    // otherwise, with the code in GetLastError(): what the service's handler
    // answered when it refused (Windows hands that back; Wine reports every
    // control that reached the service as done); 1052
    // (ERROR_INVALID_SERVICE_CONTROL) when its last report does not accept
    // it; 1061 (ERROR_SERVICE_CANNOT_ACCEPT_CTRL) while it starts or stops;
    // 1062 (ERROR_SERVICE_NOT_ACTIVE) when it is stopped; 5, 87 and 1060 as
    // for the configuring members. None waits for the state the control
    // leads to: waitWhileProgressing does.

    // SERVICE_CONTROL_PAUSE; needs SERVICE_PAUSE_CONTINUE.
    static int pauseService(const char* serviceName);
    // SERVICE_CONTROL_CONTINUE; needs SERVICE_PAUSE_CONTINUE.
    static int continueService(const char* serviceName);
    // A custom command, 128 to 255 (another value is refused with 87 before
    // the manager is asked), which the service's handler receives as its
    // control; needs SERVICE_USER_DEFINED_CONTROL.
    static int sendControl(const char* serviceName, unsigned long control);
    // Called once for each dependent listed, with its name, display name and
    // status, valid during the call only, and the caller's context; FALSE
    // ends the listing there.
    using DependentFound = BOOL(QUENDLE_CALLBACK*)(const ENUM_SERVICE_STATUSA* dependent,
                                                   void* context);
    // The services that depend on the named one, directly or through
    // another, in the order to stop them in (EnumDependentServicesA), those
    // in `states`: SERVICE_ACTIVE (1), the ones not stopped; SERVICE_INACTIVE
    // (2); SERVICE_STATE_ALL (3). The number listed (0: none), or -1 with the
    // code as above, 87 for another `states` or a null callback. Needs
    // SERVICE_ENUMERATE_DEPENDENTS. The list is read whole before the first
    // call, so the callback may stop the services it is given.
    static int listDependents(const char* serviceName, unsigned long states, DependentFound found,
                              void* context);

    // ---- The event log ----

    // The event log. Windows' Event Viewer shows an entry's text only when its
    // source is registered, with a file holding the source's messages: this
    // DLL carries messages that show each entry exactly as it was written.

    // Registers serviceName as an event source of the Application log
    // (HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\<name>),
    // with this DLL's full path as its message file and information, warning
    // and error entries. All or nothing: on a failure, a key it made is
    // deleted again. Registering a source that exists refreshes it. 0 when
    // registered; -1 with 87 for a null name, 123 (ERROR_INVALID_NAME) for an
    // empty one or one with a backslash, 5 (ERROR_ACCESS_DENIED) without
    // administrator rights. The DLL must stay where it was registered from:
    // install again after moving it. uninstall() removes the source too.
    static int registerEventSource(const char* serviceName);
    // Removes that registration. 0 when removed; -1 with 2
    // (ERROR_FILE_NOT_FOUND) when there is none, 87 and 123 as above.
    static int removeEventSource(const char* serviceName);
    // Writes an entry of `type`, EVENTLOG_INFORMATION_TYPE (4),
    // EVENTLOG_WARNING_TYPE (2) or EVENTLOG_ERROR_TYPE (1), with `text`, to
    // the Application log under the object's name as the source (event 1, 2
    // or 3 of this DLL's messages). Any thread; it opens the log for the one
    // entry and keeps nothing. 0 when written; -1 with 87 for a null text or
    // another type, 123 (ERROR_INVALID_NAME) while the object has no name, or
    // the log's own code when it refuses. Without a registered source Windows
    // still writes the entry, but the Event Viewer shows it as an event whose
    // description cannot be found.
    int logEvent(unsigned long type, const char* text);

    // ---- Text mode ----

    // Text in any script. By default every string the library takes or gives
    // is in the ANSI code page and goes to Windows' A functions as it is (a
    // character the code page lacks becomes '?' there). After
    // setUtf8Mode(true), called before anything else, every one is UTF-8
    // instead: the names, the install record's strings, the configuring
    // members' arguments, the start parameters (given and startArgument),
    // the event log's text, runCommandLine's arguments and lines. The
    // library then converts them to UTF-16 and calls the W functions
    // (StartServiceCtrlDispatcherW, RegisterServiceCtrlHandlerExW,
    // CreateServiceW, ChangeServiceConfigW, ChangeServiceConfig2W,
    // OpenServiceW, StartServiceW, RegisterEventSourceW, ReportEventW, the
    // registry's W calls, QueryServiceConfigW, QueryServiceConfig2W,
    // EnumDependentServicesW), and gives back UTF-8 (a surrogate without its
    // partner from another program as U+FFFD). Text that is not UTF-8 is
    // refused with 1113 (ERROR_NO_UNICODE_TRANSLATION) before anything is
    // asked of the system; setName then leaves the name as it was. The
    // install's arguments reach the host's main as the system's command
    // line: a host in this mode reads them whole with wmain or
    // GetCommandLineW. setUtf8Mode(false) goes back to the default; not to
    // be changed while a run goes on. Static.
    static void setUtf8Mode(bool enabled);

    // ---- The one-line main ----

    // A host's whole main: `return service.runCommandLine(argc, argv, name,
    // display, {});`. Names the object `serviceName`, then: when the manager
    // launched the process (isLaunchedByManager), whatever argv holds, runs
    // as the service (start()) and returns 0. Otherwise argv[1] is the verb,
    // matched without regard to case, and each tells its outcome in lines:
    //   install            the configured install, with displayName and
    //                      `configuration`; a step refused once the entry
    //                      was made is named with its field: "install:
    //                      failed at the failure-actions flag
    //                      (failureActionsOnError), error 87: text".
    //   uninstall          stops the service as stop does, then uninstall().
    //   start [ARGS...]    starts it with ARGS as its start parameters and
    //                      waits until it runs; "start: NAME is already
    //                      running" when it does (or was starting).
    //   stop               waits out a start going on, stops each running
    //                      dependent first ("stop: stopping DEP, which depends
    //                      on it", one line each), then the service, and
    //                      waits until it is stopped; "stop: NAME is already
    //                      stopped" when it is.
    //   restart [ARGS...]  stop, then start with ARGS (dependents stay
    //                      stopped).
    //   pause, continue    the control, then the wait for PAUSED or RUNNING.
    //   control N          custom command N, 128 to 255.
    //   status             "status: STATE[, process N][, accepts
    //                      stop|shutdown|...][, starts automatically[,
    //                      delayed] | on demand | disabled][, last stopped
    //                      with error N: text[ The service's own code:
    //                      M.]]"; the start type when the configuration
    //                      can be read.
    //   console [ARGS...]  runInConsole with the start parameters a start
    //                      would give: the service's name, then ARGS.
    //   help, -h, --help, /?  the usage, on standard output, and 0.
    // Every wait follows the service's progress (waitWhileProgressing, 30 s
    // at least). Outcomes: "VERB: ok" (or the line above) on standard output
    // and 0, or "VERB: failed, error N: Windows' text" on standard error and
    // 1, with the advice to run elevated for 5 and the service's own code for
    // 1066; console returns runInConsole's result. No verb, by hand: a line
    // saying what to type, and 2; an unknown verb: "PROGRAM: unknown verb
    // "VERB"", then the usage, on standard error, and 2; control without a
    // number: its usage, and 2. Null names: error 87 told, and 1. In the
    // UTF-8 mode argv is UTF-8 (an argument that is not: error 1113 told, and
    // 1), and each line goes to a console as UTF-16 (WriteConsoleW), whatever
    // its output code page, and to a pipe or a file as UTF-8 bytes.
    int runCommandLine(int argc, char** argv, const char* serviceName, const char* displayName,
                       const Configuration& configuration);

private:
    void serviceMain(unsigned long argc, char** argv);
    void ctrlHandler(unsigned long control);
    static void QUENDLE_CALLBACK _serviceMain(unsigned long argc, char** argv);
    static void QUENDLE_CALLBACK _ctrlHandler(unsigned long control);
    static DWORD QUENDLE_CALLBACK _ctrlHandlerEx(DWORD control, DWORD eventType, LPVOID eventData,
                                                 LPVOID context);
    bool ReportStatusToSCM(unsigned long currentState, unsigned long win32ExitCode,
                           unsigned long serviceSpecificExitCode, unsigned long checkPoint,
                           unsigned long waitHint);
    bool ReportStatusToSCM();
    bool consoleCtrlHandler(unsigned long event);
    DWORD pauseOrContinue(DWORD control);
    // The configured install, naming in `failedStep` (null: not named) the
    // step a refusal came at once the entry was made, for the one-line
    // main's line.
    int installNaming(const char* serviceName, const char* displayName,
                      const Configuration& configuration, const char** failedStep);
    static int QUENDLE_CALLBACK _consoleCtrlHandler(unsigned long event);

    char* m_strName;
    char* m_strDisplayName;
    DWORD m_dwCurrentState;
    bool m_bRunning;
    // Mutable: copying reads the source under its lock.
    mutable CRITICAL_SECTION m_csLock;
    SERVICE_STATUS_HANDLE m_hServiceStatus;

    static CService* m_pService;
};

#endif
