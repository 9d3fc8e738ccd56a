// quendle: run a program as a Windows service hosted in its own process.
//
// Derive from CService, supply init, run and cleanup, construct one instance,
// name it, and call start() when the service control manager launched the
// process. init, run and cleanup run on the service thread; run watches
// isRunning() and returns once it reads false. stop() and isRunning() may be
// called from any thread.
#ifndef QUENDLE_CSERVICE_H
#define QUENDLE_CSERVICE_H

#if defined(_WIN32)
// Only windows.h: the header needs no C or C++ runtime header, so it serves a
// host of either Windows ABI whatever runtime it links.
#include <windows.h>
#define QUENDLE_CALLBACK WINAPI
#if defined(QUENDLE_BUILDING_LIBRARY)
#define QUENDLE_API
#else
#define QUENDLE_API __declspec(dllimport)
#endif
#else
// Off Windows the library runs over an emulated service control manager; the
// lock and the status handle keep their Windows names so host code reads the
// same on both.
#include <pthread.h>

#include <cstdint>
using DWORD = std::uint32_t;
struct QuendleLock {
    pthread_mutex_t mutex;
    unsigned int live;
};
using CRITICAL_SECTION = QuendleLock;
using SERVICE_STATUS_HANDLE = struct SERVICE_STATUS_HANDLE__*;
#define QUENDLE_CALLBACK
#define QUENDLE_API __attribute__((visibility("default")))
#endif

class QUENDLE_API CService {
public:
    CService();
    CService(const CService& other);
    CService& operator=(const CService& other);
    virtual ~CService();

    void setName(const char* name);
    void stop();
    bool isRunning();

    // 0 once the service has run and stopped; 1 when the process cannot
    // connect to the dispatcher (it was not launched by the manager).
    int start();
    // The same body in a console, for a process started by hand (start()
    // returned 1): init, run and cleanup on the calling thread, with the
    // running flag up until Ctrl+C, Ctrl+Break or the console closing calls
    // stop(). No status report is made. 0 once cleanup has returned; 1 when
    // the console handler cannot be installed, when this object runs already
    // (ERROR_SERVICE_ALREADY_RUNNING) or is not the registered one
    // (ERROR_INVALID_STATE).
    int runInConsole();

    // Administration: 0 on success, -1 on any failure.
    int install(const char* serviceName, const char* displayName);
    int uninstall();
    int StartServiceA(const char* serviceName);
    int StopService(const char* serviceName);

protected:
    virtual void cleanup() = 0;
    virtual void init() = 0;
    virtual void run() = 0;

private:
    void serviceMain(unsigned long argc, char** argv);
    void ctrlHandler(unsigned long control);
    static void QUENDLE_CALLBACK _serviceMain(unsigned long argc, char** argv);
    static void QUENDLE_CALLBACK _ctrlHandler(unsigned long control);
    bool ReportStatusToSCM(unsigned long currentState, unsigned long win32ExitCode,
                           unsigned long serviceSpecificExitCode, unsigned long checkPoint,
                           unsigned long waitHint);
    bool ReportStatusToSCM();
    bool consoleCtrlHandler(unsigned long event);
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
