// The cases of what the manager and the registry keep: the configuring
// members, a configured install, paths and arguments, the event log, and
// the host's whole main.
#include <stdio.h>
#include <string.h>

#include "suite_case.h"

// Changes Windows services through a test host program, then checks both the line the host prints
// and what the system kept, read by a separate controller program, the registry, the event log or
// the service's own record. Text is the common currency: the programs' output comes back as Text
// and is compared whole or by line. Most cases hold an OwnService, which gives a service already
// installed, or with false leaves the install to the case. Steps build on each other inside a
// case, since later checks count on the state that earlier ones left, and names are installed
// again after an uninstall.
void configureCase(Suite& s) {
    // Each configuring member through the test host, read back where the
    // manager keeps it.
    OwnService own(s);
    const char* name = s.service();
    s.expect("setDescription gives 0", "0", s.host("describe", name, "Keeps the suite's time"));
    s.expectLine("and the manager keeps it", "description=Keeps the suite's time",
                 s.controller("config2", name));
    s.expect("an empty description gives 0", "0", s.host("describe", name, ""));
    s.expectLine("and clears it", "description=", s.controller("config2", name));
    // The order matters: 2 comes last, so the entry is left automatic, and the two refusals below
    // can prove that they changed nothing by finding start=2 still there. In the manager's
    // numbering 2 is automatic, 3 is on demand and 4 is disabled.
    const char* const types[] = {"3", "4", "2"};
    for (const char* type : types) {
        s.expect(format("setStartType %s gives 0", type).str(), "0",
                 s.host("start-type", name, type));
        s.expectLine(format("and the entry has start=%s", type).str(),
                     format("start=%s", type).str(), s.controller("config", name));
    }
    // 0 and 1 are the boot and system start types, which belong to drivers, so a service of this
    // kind has no use for them.
    s.expect("setStartType 0 is refused, ERROR_INVALID_PARAMETER", "-1 error=87",
             s.host("start-type", name, "0"));
    s.expect("setStartType 1 is refused, ERROR_INVALID_PARAMETER", "-1 error=87",
             s.host("start-type", name, "1"));
    s.expectLine("and the start type stays automatic", "start=2", s.controller("config", name));
    // differs takes a topic and two bodies: the first holds what Windows is expected to do, the
    // second what Wine does. A check that holds on both stays outside, so that it isn't written
    // twice.
    s.differs(
        "delayed start",
        [&] {
            s.expect("setDelayedAutoStart gives 0", "0", s.host("delayed", name, "1"));
            s.expectLine("and the manager keeps it", "delayed=1", s.controller("config2", name));
        },
        [&] {
            s.expect("setDelayedAutoStart gives -1 with 87 under Wine", "-1 error=87",
                     s.host("delayed", name, "1"));
        });
    s.differs(
        "the failure-actions flag",
        [&] {
            s.expect("setFailureActionsOnError gives 0", "0", s.host("error-actions", name, "1"));
            s.expectLine("and the manager keeps it", "failure-flag=1",
                         s.controller("config2", name));
        },
        [&] {
            s.expect("setFailureActionsOnError gives -1 with 87 under Wine", "-1 error=87",
                     s.host("error-actions", name, "1"));
        });
    // Three delays in milliseconds, then the reset period in seconds. The controller prints each
    // action as type/delay, where type 1 is a restart, so 5000 comes back as 1/5000 and 86400, a
    // day, as reset=86400. The call gives 0 on Wine as well, which is why only the read-back is
    // split by platform.
    s.expect("setRestartOnFailure gives 0", "0",
             s.host("restart", name, "1000", "5000", "60000", "86400"));
    s.differs(
        "recovery actions",
        [&] {
            s.expectLine("and the manager keeps three restarts and the reset period",
                         "failure-actions reset=86400 1/1000 1/5000 1/60000",
                         s.controller("config2", name));
        },
        [&] {
            s.expectLine("though Wine stores no failure actions", "failure-actions error=124",
                         s.controller("config2", name));
        });
    // Removal has to leave a reset period of 0 as well as no actions: the expected line ends right
    // after reset=0, with no type/delay pair behind it. On Wine nothing was stored in the first
    // place, so its body is empty.
    s.expect("removeFailureActions gives 0", "0", s.host("no-actions", name));
    s.differs(
        "recovery actions",
        [&] {
            s.expectLine("and none are left", "failure-actions reset=0",
                         s.controller("config2", name));
        },
        [] {});
    // Built-in and virtual accounts take no password; a local user does.
    const Text virtualAccount = format("NT SERVICE\\%s", name);
    // LocalSystem is last on purpose, so the entry is back on it when the loop ends. The virtual
    // account is built from the service's own name, which is why it can't be a literal like the
    // others.
    const char* const accounts[] = {"NT AUTHORITY\\LocalService", "NT AUTHORITY\\NetworkService",
                                    virtualAccount.str(), "LocalSystem"};
    for (const char* account : accounts) {
        s.expect(format("setAccount %s gives 0", account).str(), "0",
                 s.host("account", name, account));
        s.expectLine(format("and the entry runs as %s", account).str(),
                     format("account=%s", account).str(), s.controller("config", name));
    }
    s.differs(
        "an account that does not exist",
        [&] {
            s.expect(
                "setAccount of an account that does not exist gives -1, "
                "ERROR_INVALID_SERVICE_ACCOUNT",
                "-1 error=1057", s.host("account", name, ".\\tester", "pw"));
        },
        [&] {
            s.expect("setAccount .\\tester gives 0: Wine stores any name", "0",
                     s.host("account", name, ".\\tester", "pw"));
            s.expectLine("and the entry runs as .\\tester", "account=.\\tester",
                         s.controller("config", name));
            // Here the unknown account was really stored, so it is replaced before the later
            // checks. The Windows branch needs no such step: the refused call leaves the
            // LocalSystem set by the loop.
            s.host("account", name, "LocalSystem");
        });
    const Text absent = format("%s-absent", name);
    s.expect("setDescription of a name not installed gives -1, ERROR_SERVICE_DOES_NOT_EXIST",
             "-1 error=1060", s.host("describe", absent.str(), "x"));
    // This has to be read before the set below, because it checks the value of an entry that
    // nobody has given a timeout. 180000 is in milliseconds, three minutes.
    s.expectLine("the preshutdown timeout is Windows' default at first", "preshutdown=180000",
                 s.controller("config2", name));
    s.expect("setPreshutdownTimeout gives 0", "0", s.host("preshutdown", name, "30000"));
    s.expectLine("and the manager keeps it", "preshutdown=30000", s.controller("config2", name));
    // A leading plus marks a load-order group rather than a service. The registry keeps the two
    // kinds in separate values and the group without its plus, so "+group" is expected as
    // groups=group, while QueryServiceConfig gives one list with the plus kept.
    s.expect("setDependencies gives 0", "0",
             s.host("depend", name, "quendle-a", "quendle-b", "+group"));
    s.expect("and the registry's entry depends on both services and the group",
             "services=quendle-a\\0quendle-b groups=group", dependenciesOf(name));
    s.differs(
        "dependencies read back",
        [&] {
            s.expectLine("and QueryServiceConfig reports them",
                         "dependencies=quendle-a,quendle-b,+group", s.controller("config", name));
        },
        [&] {
            s.expectLine("though Wine's QueryServiceConfig reports none",
                         "dependencies=", s.controller("config", name));
        });
    // No names after the service means an empty list, which must clear both kinds. Services and
    // groups are checked together, so a group left behind would fail this too.
    s.expect("setDependencies with none gives 0", "0", s.host("depend", name));
    s.expect("and removes them", "services= groups=", dependenciesOf(name));
}

// Two installs under one name: the first sets everything Windows and Wine agree on, the second
// asks for a delayed start, where they part. The uninstall between them is itself under test and
// also frees the name for the second.
void installConfigCase(Suite& s) {
    // Everything set at install, read back.
    OwnService own(s, false);
    s.expect("install with a configuration gives 0", "0",
             s.host("install-configured", s.service(), s.display()));
    Text config = s.controller("config", s.service());
    // The newline keeps the last line of the first query apart from the first line of the second.
    // Without it the two would run together and neither could be found as a whole line.
    config.append("\n");
    config.append(s.controller("config2", s.service()).str());
    s.expect("the configured entry depends on the service and the group",
             "services=quendle-dependency groups=quendle group", dependenciesOf(s.service()));
    const Text display = format("display=%s", s.display());
    // The quotes are part of what the entry must hold: a service path with spaces in it is
    // ambiguous to the manager unless it is quoted.
    const Text path = format("path=\"%s\\test_host.exe\"", s.folder());
    const char* const lines[] = {"start=3",           "account=NT AUTHORITY\\LocalService",
                                 display.str(),       "description=Configured at install",
                                 "preshutdown=60000", path.str()};
    for (const char* line : lines) {
        s.expectLine(format("the configured entry has %s", line).str(), line, config);
    }
    // The Wine body is empty because the install succeeds there while the actions can't be read
    // back, as the configuring case shows in detail.
    s.differs(
        "recovery actions",
        [&] {
            s.expectLine("the configured entry has its restarts and reset period",
                         "failure-actions reset=60 1/1000 1/2000 1/3000", config);
        },
        [] {});
    s.differs(
        "dependencies read back",
        [&] {
            s.expectLine("and QueryServiceConfig reports its dependencies",
                         "dependencies=quendle-dependency,+quendle group", config);
        },
        [] {});
    const Text dll = format("%s\\quendle.dll", s.folder());
    // The value is stored as UTF-16 with its terminator, hence one more character and two bytes
    // for each: a path of 40 characters gives (40 + 1) * 2 = 82. Using size() for the count works
    // while the folder's name is ASCII, where bytes and characters are the same number.
    const Text source =
        format("EventMessageFile=%s type=2 bytes=%u (0)\nTypesSupported=7 type=4 (0)", dll.str(),
               static_cast<unsigned>((dll.size() + 1) * 2));
    s.expect("and its name is an event source, with this DLL's messages", source.str(),
             s.controller("source", s.service()));
    // The source is looked up again after this with the same query that found it above, so the "no
    // such source" answer can't come from asking for the wrong name.
    s.expect("uninstall gives 0", "0", s.host("uninstall", s.service()));
    s.expectLine("and takes the source with the entry", "no such source (2)",
                 s.controller("source", s.service()));
    s.differs(
        "delayed start",
        [&] {
            s.expect("install asking for a delayed start gives 0", "0",
                     s.host("install-delayed", s.service(), s.display()));
            s.expectLine("and the manager keeps it", "delayed=1",
                         s.controller("config2", s.service()));
        },
        [&] {
            // Wine refuses delayed starts: the whole install is undone.
            s.expect("install asking for a delayed start gives -1 with 87 under Wine",
                     "-1 error=87", s.host("install-delayed", s.service(), s.display()));
            s.expectLine("and leaves no entry behind", "no such service",
                         s.controller("config", s.service()));
            s.expectLine("nor a source", "no such source (2)", s.controller("source", s.service()));
        });
}

namespace {

// "Сервис FLAVOR" beside the suite's folder, holding the test host and the
// DLL: a folder the ANSI code page cannot name.
Text cyrillicFolder(Suite& s) {
    // The letters are spelled as UTF-8 bytes, two for each. The space after the last escape also
    // ends it: a hex escape in C++ runs on for as long as hex digits follow. The flavour at the
    // end gives each flavour a folder of its own.
    Text folder = format("%s\\\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB8\xD1\x81 %s", s.root(),
                         Suite::flavor());
    // The folder must exist before the copies. The DLL goes beside the host so that a host run
    // from here uses this copy, which the event log case relies on when it checks the registered
    // path.
    makeFolders(folder.str());
    copyFile(s.file("test_host.exe").str(), format("%s\\test_host.exe", folder.str()).str());
    copyFile(s.file("quendle.dll").str(), format("%s\\quendle.dll", folder.str()).str());
    return folder;
}

template <typename... Strings>
Text hostIn(const Text& folder, Strings... arguments) {
    // The null pointer ends the list, since runProgram is given no count. The arguments are only
    // pointed at, so they have to outlive the call, which temporaries in the caller's expression
    // do.
    const char* list[] = {arguments..., nullptr};
    return runProgram(folder.str(), "test_host.exe", list);
}

}  // namespace

void anyFolderCase(Suite& s) {
    const Text cyrillic = cyrillicFolder(s);
    // Cleans up when the case returns. The order is needed: the service must have stopped before
    // its program file can be deleted, and the uninstall uses the host inside the folder, so the
    // folder goes last. The results are ignored, because after a good run the service is stopped
    // already. It holds a reference to the folder's Text, which is declared first and so is
    // destroyed after it.
    struct Removal {
        Suite& s;
        const Text& folder;
        ~Removal() {
            hostIn(folder, "stop", s.service());
            hostIn(folder, "wait", s.service(), "SERVICE_STOPPED", "20000");
            hostIn(folder, "uninstall", s.service());
            removeFolder(folder.str());
        }
    } removal{s, cyrillic};
    s.expect(format("install from '%s' gives 0", cyrillic.str()).str(), "0",
             hostIn(cyrillic, "install", s.service(), s.display()));
    // Asks with path-wide rather than config, because a path read through the ANSI calls would
    // lose the Cyrillic letters and the comparison would fail even with a good entry.
    s.expect("the stored path reads back whole",
             format("path=\"%s\\test_host.exe\"", cyrillic.str()).str(),
             s.controller("path-wide", s.service()));
    // Reading the path back shows only that it was stored. A start makes the manager launch the
    // program from it, and reaching SERVICE_RUNNING shows that the host came up there with its
    // DLL.
    s.expect("and the service starts from there", "0", hostIn(cyrillic, "start", s.service()));
    s.expect("it reaches SERVICE_RUNNING", "0 state=SERVICE_RUNNING",
             hostIn(cyrillic, "wait", s.service(), "SERVICE_RUNNING", "20000"));
    s.expect("and stops", "0", hostIn(cyrillic, "stop", s.service()));
    s.expect("reaching SERVICE_STOPPED", "0 state=SERVICE_STOPPED",
             hostIn(cyrillic, "wait", s.service(), "SERVICE_STOPPED", "20000"));
}

// Sends awkward arguments through the whole round trip: quoted into one command line at install,
// stored by the manager, split again at launch and written to the record by the service.
void argumentsCase(Suite& s) {
    OwnService own(s, false);
    // ANSI text: the test host's own command line cannot carry other letters.
    const char* const arguments[] = {"plain",     "two words",    "",         "say \"hi\"",
                                     "C:\\dir\\", "C:\\my dir\\", "a\\\\\"b", "tab\there"};
    // The eight entries are passed one by one, while the expected text below is built from the
    // whole array. An entry added to the array must be added here too, or the comparison fails.
    s.expect(
        "install with arguments gives 0", "0",
        s.host("install-args", s.service(), s.display(), arguments[0], arguments[1], arguments[2],
               arguments[3], arguments[4], arguments[5], arguments[6], arguments[7]));
    s.startService();
    s.expect("the service reaches SERVICE_RUNNING", "0 state=SERVICE_RUNNING",
             s.host("wait", s.service(), "SERVICE_RUNNING", "20000"));
    Text expected;
    for (const char* argument : arguments) {
        // Puts a newline before each entry but the first, to match how the record's lines are
        // joined. The empty argument still gives a line, "arg=", so a dropped argument shows up as
        // a missing line.
        expected.append(expected.size() != 0 ? "\n" : "");
        expected.append(format("arg=%s", argument).str());
    }
    const Text actual = s.record().linesStarting("arg=");
    // Compares all the lines at once, so the order and the number of arguments count, not just
    // their presence. The stored command line goes into the message to tell a fault in quoting
    // from one in splitting.
    s.that("the installed host's main received each argument as given", actual == expected.str(),
           format("expected '%s', got '%s'; command line: %s", expected.str(), actual.str(),
                  s.controller("path-wide", s.service()).str())
               .str());
}

namespace {

// Whether the Application log holds an entry of `source` of `type` whose
// one insert is `text`, among its newest entries.
bool logged(const char* source, WORD type, const char* text) {
    HANDLE log = OpenEventLogA(nullptr, "Application");
    if (log == nullptr) {
        return false;
    }
    bool found = false;
    static BYTE buffer[64 * 1024];
    DWORD read = 0, needed = 0;
    for (int batch = 0; !found && batch < 16 &&
                        ReadEventLogA(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0,
                                      buffer, sizeof buffer, &read, &needed);
         ++batch) {
        for (DWORD at = 0; !found && at < read;) {
            const auto* entry = reinterpret_cast<const EVENTLOGRECORD*>(buffer + at);
            const char* entrySource = reinterpret_cast<const char*>(entry + 1);
            const char* insert = reinterpret_cast<const char*>(entry) + entry->StringOffset;
            found = entry->EventType == type && strcmp(entrySource, source) == 0 &&
                    entry->NumStrings >= 1 && strcmp(insert, text) == 0;
            at += entry->Length;
        }
    }
    CloseEventLog(log);
    return found;
}

}  // namespace

// Follows an event source through its life: registered, read back in two ways, used for entries,
// removed, removed again in vain, and at last taken away by uninstall. The logging checks sit in
// the middle because they need the source in place.
void eventLogCase(Suite& s) {
    OwnService own(s);
    // The source, read back: this DLL's whole path as its message file, and
    // the three types.
    const Text dll = format("%s\\quendle.dll", s.folder());
    s.expect("registerEventSource gives 0", "0", s.host("register-source", s.service()));
    s.expect("the source names this DLL as its message file, for errors, warnings and information",
             format("EventMessageFile=%s type=2 bytes=%u (0)\nTypesSupported=7 type=4 (0)",
                    dll.str(), static_cast<unsigned>((dll.size() + 1) * 2))
                 .str(),
             s.controller("source", s.service()));
    HKEY key = nullptr;
    const Text path =
        format("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\%s", s.service());
    char file[512] = {};
    // size leaves out the last byte of file, which was zeroed, so the text stays terminated even
    // if the stored value has no terminator of its own. file and types start as zeros because the
    // message below prints them when a read fails early.
    DWORD type = 0, size = sizeof file - 1, types = 0, typesSize = sizeof types;
    // Each step depends on the one before, and the chain stops at the first failure. type is used
    // twice, so it is compared right after each query. The path is compared unexpanded, as
    // RegQueryValueExA gives a REG_EXPAND_SZ. 7 is the sum of the three types: error 1, warning 2
    // and information 4.
    const bool read =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS &&
        RegQueryValueExA(key, "EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(file),
                         &size) == ERROR_SUCCESS &&
        type == REG_EXPAND_SZ && strcmp(file, dll.str()) == 0 &&
        RegQueryValueExA(key, "TypesSupported", nullptr, &type, reinterpret_cast<BYTE*>(&types),
                         &typesSize) == ERROR_SUCCESS &&
        type == REG_DWORD && types == 7;
    // The key is closed whether or not the values matched, and only if it was opened.
    if (key != nullptr) {
        RegCloseKey(key);
    }
    s.that("the registry's ANSI calls read the source back", read,
           format("EventMessageFile=%s TypesSupported=%lu", file, types).str());
    // From a folder whose name the ANSI code page cannot hold: still whole.
    const Text wide = cyrillicFolder(s);
    // A second source name keeps this registration apart from the service's own source, which the
    // rest of the case still needs.
    const Text wideSource = format("%s-wide", s.service());
    hostIn(wide, "register-source", wideSource.str());
    const Text wideDll = format("%s\\quendle.dll", wide.str());
    const Wide wideDllChars(wideDll.str());
    // Counts UTF-16 units for the expected size. The Text's own size would count UTF-8 bytes,
    // where the six Cyrillic letters take 12 bytes but only 6 units, and the expected size would
    // come out too large.
    size_t characters = 0;
    while (wideDllChars.get()[characters] != 0) {
        ++characters;
    }
    s.expectLine("registered from a folder named in Cyrillic, the path is whole",
                 format("EventMessageFile=%s type=2 bytes=%u (0)", wideDll.str(),
                        static_cast<unsigned>((characters + 1) * 2))
                     .str(),
                 s.controller("source", wideSource.str()));
    // Removed by the host in the suite's own folder, which shows that removal needs just the name
    // and not the DLL that registered it.
    s.expect("and removed", "0", s.host("remove-source", wideSource.str()));
    removeFolder(wide.str());
    // The message table gives each entry's text back as it was written.
    const char* const ids[] = {"1", "2", "3"};
    for (const char* id : ids) {
        // The doubled percent sign belongs to format and becomes one. The text passed in has a
        // single one, so this checks that a percent sign in an entry is not taken as the start of
        // an insert when the message is put together.
        s.expect(format("message %s of the DLL's table is the entry's own text", id).str(),
                 format("message %s: [disk 90%% full: C:\\data]", id).str(),
                 s.controller("message", "quendle.dll", id, "disk 90% full: C:\\data"));
    }
    // 317 says that the table has no such message, so the three above are the whole range up to
    // here.
    s.expect("and there is no message 4", "message 4: error=317",
             s.controller("message", "quendle.dll", "4", "x"));
    // One event type in three spellings: the argument for the host, the number the log stores, and
    // the word Wine's debug output uses for it.
    struct Row {
        const char* type;
        WORD eventType;
        const char* level;
    };
    const Row rows[] = {{"4", EVENTLOG_INFORMATION_TYPE, "trace"},
                        {"2", EVENTLOG_WARNING_TYPE, "warn"},
                        {"1", EVENTLOG_ERROR_TYPE, "err"}};
    for (const Row& row : rows) {
        // The type is part of the text, so an entry or debug line written for an earlier row can't
        // be mistaken for this one's.
        const Text text = format("entry of type %s", row.type);
        s.differs(
            "the event log stores entries",
            [&] {
                s.expect(format("logEvent of type %s gives 0", row.type).str(), "0",
                         s.host("log", s.service(), row.type, text.str()));
                s.that(format("and the Application log holds it, of type %s", row.type).str(),
                       logged(s.service(), row.eventType, text.str()));
            },
            [&] {
                // Wine's ReportEventA stores nothing: it prints each text on
                // its eventlog debug channel, at the level of the entry's type,
                // to the standard error Wine was given (suite.sh keeps it in
                // wine-debug.txt).
                const char* arguments[] = {"log", s.service(), row.type, text.str(), nullptr};
                const Text output =
                    runProgram(s.folder(), "test_host.exe", arguments, nullptr,
                               "WINEDEBUG=-all,trace+eventlog,warn+eventlog,err+eventlog");
                // What a debug line must hold after its leading hex number. For type 4 a line such
                // as 0024:trace:eventlog:ReportEventW L"entry of type 4" matches: the number is
                // skipped because it changes from run to run, and the rest must be equal.
                const Text suffix =
                    format(":%s:eventlog:ReportEventW L\"%s\"", row.level, text.str());
                const Text debug = readFile(s.file("wine-debug.txt").str());
                bool shown = false;
                // Walks the file line by line without copying it. A last line without a newline is
                // measured with strlen and then ends the loop through the null pointer; after a
                // final newline the terminating zero ends it.
                for (const char* at = debug.str(); at != nullptr && *at != '\0';) {
                    const char* end = strchr(at, '\n');
                    const size_t length =
                        end != nullptr ? static_cast<size_t>(end - at) : strlen(at);
                    const size_t hex = strspn(at, "0123456789abcdef");
                    // The length is compared as well as the text, so a line with anything after
                    // the closing quote doesn't match. The length test comes first, which also
                    // keeps the comparison inside the line.
                    shown = shown || (hex > 0 && length == hex + suffix.size() &&
                                      strncmp(at + hex, suffix.str(), suffix.size()) == 0);
                    at = end != nullptr ? end + 1 : nullptr;
                }
                s.that(format("logEvent of type %s gives 0, and Wine shows the text as a %s line",
                              row.type, row.level)
                           .str(),
                       output.hasLine("0") && shown, output.str());
            });
    }
    // 8 is a real event type, a successful audit, but not one of the three the library takes, so
    // this shows that the type is checked against those and not merely for being known to Windows.
    s.expect("logEvent of another type gives -1, ERROR_INVALID_PARAMETER", "-1 error=87",
             s.host("log", s.service(), "8", "x"));
    s.expect("logEvent without a name gives -1, ERROR_INVALID_NAME", "-1 error=123",
             s.host("log", "", "4", "x"));
    s.expect("removeEventSource gives 0", "0", s.host("remove-source", s.service()));
    s.expectLine("and the source is gone", "no such source (2)",
                 s.controller("source", s.service()));
    // A missing source is reported rather than passed over, so a caller who removes twice has to
    // allow for error 2.
    s.expect("a second removal gives -1, ERROR_FILE_NOT_FOUND", "-1 error=2",
             s.host("remove-source", s.service()));
    // uninstall removes the source with the entry, so that the name installs
    // and registers again.
    s.expect("registerEventSource gives 0 again", "0", s.host("register-source", s.service()));
    s.expect("uninstall gives 0", "0", s.host("uninstall", s.service()));
    s.expectLine("and the source is gone with the entry", "no such source (2)",
                 s.controller("source", s.service()));
    // A new install and registration would fail or differ if uninstall had left part of the entry
    // or its source behind.
    s.expect("the name installs again", "0", s.host("install", s.service(), s.display()));
    s.expect("and registers again", "0", s.host("register-source", s.service()));
}

namespace {

// What the host's main prints for a failure's code: Windows' text, or
// Wine's shorter one.
struct Failed {
    // The verb is both what is run and the start of the expected line. The two texts differ only
    // after the code, because the system supplies the wording.
    const char* verb;
    const char* windows;
    const char* wine;
};

}  // namespace

void commandMainCase(Suite& s) {
    // The host's whole main, driving a real install, start, status, stop and
    // uninstall; each outcome one line, with the system's own text for a code.
    OwnService own(s, false);
    s.expect("install", "install: ok", s.host("main", s.service(), "install"));
    s.expectLine("with its event source", "TypesSupported=7 type=4 (0)",
                 s.controller("source", s.service()));
    const auto failed = [&](const char* description, const Failed& row) {
        s.differs(
            "the messages' texts",
            [&] { s.expect(description, row.windows, s.host("main", s.service(), row.verb)); },
            [&] { s.expect(description, row.wine, s.host("main", s.service(), row.verb)); });
    };
    failed("a second install tells the code and its text",
           {"install", "install: failed, error 1073: The specified service already exists.",
            "install: failed, error 1073: Service exists."});
    s.expect("status of the installed service", "status: stopped",
             s.host("main", s.service(), "status"));
    s.expect("start waits until it runs", "start: ok", s.host("main", s.service(), "start"));
    s.expectLine("the manager's launch ran the service through the same main", "run", s.record());
    const Text status = s.host("main", s.service(), "status");
    unsigned long process = 0;
    s.that(
        "status: running, with its process and controls",
        sscanf(status.str(), "status: running, process %lu", &process) == 1 &&
            status == format("status: running, process %lu, accepts stop|shutdown", process).str(),
        status.str());
    s.expect("a second start says it runs already",
             format("start: %s is already running", s.service()).str(),
             s.host("main", s.service(), "start"));
    s.expect("stop waits until it has stopped", "stop: ok", s.host("main", s.service(), "stop"));
    s.expect("a second stop says it is stopped already",
             format("stop: %s is already stopped", s.service()).str(),
             s.host("main", s.service(), "stop"));
    s.expect("start again", "start: ok", s.host("main", s.service(), "start"));
    s.expect("uninstall stops the running service first", "uninstall: ok",
             s.host("main", s.service(), "uninstall"));
    s.expectLine("and the entry is gone", "no such service", s.controller("config", s.service()));
    s.expectLine("with its source", "no such source (2)", s.controller("source", s.service()));
    failed("uninstall of no such service tells the code and its text",
           {"uninstall",
            "uninstall: failed, error 1060: The specified service does not exist as an installed "
            "service.",
            "uninstall: failed, error 1060: Service does not exist."});
    const char* const usage =
        "usage: test_host.exe [install | uninstall | start [ARGS...] | stop | restart [ARGS...] | "
        "pause | continue | control N | status | console [ARGS...] | help]";
    s.expect("an unknown verb is named, then the usage",
             format("test_host.exe: unknown verb \"bogus\"\n%s", usage).str(),
             s.host("main", s.service(), "bogus"));
    // Exit codes, and the line for a run by hand without a verb, at once.
    Text codes;
    const char* const verbs[] = {"bogus", nullptr, "status", "help", "/?", "STOP"};
    for (const char* verb : verbs) {
        const char* arguments[] = {"main", s.service(), verb, nullptr};
        Ended ended;
        runProgram(s.folder(), "test_host.exe", arguments, &ended);
        codes.append(format("%lu ", ended.exitCode).str());
    }
    s.expect("exit codes: 2 for an unknown verb and for none by hand, 1 for a failure, 0 for help",
             "2 2 1 0 0 1 ", codes);
    const char* help[] = {"main", s.service(), "--help", nullptr};
    s.expect("help prints the usage on standard output", usage,
             runProgram(s.folder(), "test_host.exe", help, nullptr, nullptr, false));
    s.expect("no verb by hand says what to type",
             format("%s runs as a service, and the service control manager did not start this "
                    "process: type \"test_host.exe install\" then \"test_host.exe start\" (stop, "
                    "status, uninstall likewise), or \"test_host.exe console\" to run it here "
                    "until Ctrl+C.",
                    s.service())
                 .str(),
             s.host("main", s.service()));
    // console runs the body here until Ctrl+C.
    removeFile(s.file("record.txt").str());
    const Text output = s.file("main-console.txt");
    const char* console[] = {"main", s.service(), "console", nullptr};
    ConsoleChild child(s.folder(), "test_host.exe", console, output.str());
    for (int i = 0; i < 300 && !s.record().hasLine("run"); ++i) {
        Sleep(100);
    }
    const Ended ended = child.interrupt();
    Text seen = readFile(output.str());
    seen.append(format(" exit=%lu", ended.exitCode).str());
    removeFile(output.str());
    s.expect("console runs the body until Ctrl+C, and exits 0",
             format("console: running %s here until Ctrl+C\nconsole: ok exit=0", s.service()).str(),
             seen);
}
