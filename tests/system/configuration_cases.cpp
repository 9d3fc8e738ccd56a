// The cases of what the manager and the registry keep: the configuring
// members, a configured install, paths and arguments, the event log, and
// the host's whole main.
#include <stdio.h>
#include <string.h>

#include "suite_case.h"

// Runs a separate test host with a command for the library call under test, then compares its
// printed answer, "0" or "-1 error=N", and what the manager, the registry or the event log holds
// afterwards. A case first takes an OwnService, passing false when it does the install itself, and
// its steps build on one another, so moving one can change what a later one finds. Where Windows
// and Wine part, s.differs is given Windows' expectations first and Wine's second. Helpers between
// the cases copy the host into a Cyrillic folder, search the event log and gather output lines.
void configureCase(Suite& s) {
    // Each configuring member through the test host, read back where the
    // manager keeps it.
    OwnService own(s);
    const char* name = s.service();
    s.expect("setDescription gives 0", "0", s.host("describe", name, "Keeps the suite's time"));
    s.expectLine("and the manager keeps it", "description=Keeps the suite's time",
                 s.controller("config2", name));
    // This has to follow a description that was really set: on an entry without one, an empty
    // result would not show that the call cleared it.
    s.expect("an empty description gives 0", "0", s.host("describe", name, ""));
    s.expectLine("and clears it", "description=", s.controller("config2", name));
    // The order counts. The loop ends on 2, automatic start, which the two refused calls below
    // must leave in place and which Windows requires before it takes a delayed start.
    const char* const types[] = {"3", "4", "2"};
    for (const char* type : types) {
        s.expect(format("setStartType %s gives 0", type).str(), "0",
                 s.host("start-type", name, type));
        s.expectLine(format("and the entry has start=%s", type).str(),
                     format("start=%s", type).str(), s.controller("config", name));
    }
    // 0 and 1 are the boot and system start types, which Windows keeps for drivers, so a service
    // program must be refused both of them.
    s.expect("setStartType 0 is refused, ERROR_INVALID_PARAMETER", "-1 error=87",
             s.host("start-type", name, "0"));
    s.expect("setStartType 1 is refused, ERROR_INVALID_PARAMETER", "-1 error=87",
             s.host("start-type", name, "1"));
    s.expectLine("and the start type stays automatic", "start=2", s.controller("config", name));
    // This relies on the start type being automatic at this point. Setting the entry to 3 or 4
    // beforehand would make Windows refuse the flag for a different reason than the one compared
    // here.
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
    // The first three numbers are the restart delays in milliseconds and the last is the reset
    // period in seconds, 86400 being one day. The manager's line gives the period first and then
    // action/delay pairs, so "1/5000" is a restart, action type 1, after five seconds.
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
    // The removal comes after three actions were stored, so on Windows the bare "failure-actions
    // reset=0" shows both the pairs and the period gone. Wine gets an empty branch, as it stored
    // nothing that could be removed.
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
    // The array keeps a pointer into virtualAccount, which must therefore live as long as the
    // loop. LocalSystem stands last, so the entry ends on that account whatever the others
    // changed.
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
            // Wine accepted the made-up account, so the entry is put back on LocalSystem before
            // the remaining steps. Windows refused the change and needs no such step.
            s.host("account", name, "LocalSystem");
        });
    const Text absent = format("%s-absent", name);
    s.expect("setDescription of a name not installed gives -1, ERROR_SERVICE_DOES_NOT_EXIST",
             "-1 error=1060", s.host("describe", absent.str(), "x"));
    // The timeout is read before the setter runs, while the entry still has its default of 180000
    // milliseconds, three minutes. The setter then uses a different value, so that a call which
    // changed nothing would show.
    s.expectLine("the preshutdown timeout is Windows' default at first", "preshutdown=180000",
                 s.controller("config2", name));
    s.expect("setPreshutdownTimeout gives 0", "0", s.host("preshutdown", name, "30000"));
    s.expectLine("and the manager keeps it", "preshutdown=30000", s.controller("config2", name));
    // A leading plus marks a load-ordering group instead of a service. The registry keeps the two
    // kinds in separate values and the group without its plus, hence "groups=group"; the backslash
    // and zero in the expected text show where one service name ends and the next begins.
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
    // An empty list has to clear both kinds of dependency. The entry held two services and a group
    // just before, so a call that emptied just one of the two values would fail the next
    // comparison.
    s.expect("setDependencies with none gives 0", "0", s.host("depend", name));
    s.expect("and removes them", "services= groups=", dependenciesOf(name));
}

// Checks that a single install call carries a whole configuration, then that uninstall takes it
// away again, and last that the same name can be installed with a delayed start or, where that is
// refused, leaves nothing behind. The middle step is also what frees the name for the last one.
void installConfigCase(Suite& s) {
    // Everything set at install, read back.
    OwnService own(s, false);
    s.expect("install with a configuration gives 0", "0",
             s.host("install-configured", s.service(), s.display()));
    // The two readings are joined so that one text can be searched for lines of both. The newline
    // between them matters: without it the last line of the first and the first line of the second
    // would merge, and neither would match as a whole line.
    Text config = s.controller("config", s.service());
    config.append("\n");
    config.append(s.controller("config2", s.service()).str());
    s.expect("the configured entry depends on the service and the group",
             "services=quendle-dependency groups=quendle group", dependenciesOf(s.service()));
    const Text display = format("display=%s", s.display());
    // The stored path is expected inside quotation marks, which keep a program path with spaces in
    // one piece when Windows splits the command line.
    const Text path = format("path=\"%s\\test_host.exe\"", s.folder());
    const char* const lines[] = {"start=3",           "account=NT AUTHORITY\\LocalService",
                                 display.str(),       "description=Configured at install",
                                 "preshutdown=60000", path.str()};
    for (const char* line : lines) {
        s.expectLine(format("the configured entry has %s", line).str(), line, config);
    }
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
    // The byte count follows from UTF-16 storage: two bytes a character, with the closing null
    // counted, so a path of 30 characters gives (30 + 1) * 2 = 62. Taking size() as the character
    // count holds for an ASCII path. Type 2 is REG_EXPAND_SZ, type 4 is REG_DWORD, and 7 adds up
    // the error, warning and information bits 1, 2 and 4.
    const Text source =
        format("EventMessageFile=%s type=2 bytes=%u (0)\nTypesSupported=7 type=4 (0)", dll.str(),
               static_cast<unsigned>((dll.size() + 1) * 2));
    s.expect("and its name is an event source, with this DLL's messages", source.str(),
             s.controller("source", s.service()));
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
            // An install writes in two places, the manager's entry and the event source in the
            // registry, so undoing it is checked in both.
            s.expectLine("and leaves no entry behind", "no such service",
                         s.controller("config", s.service()));
            s.expectLine("nor a source", "no such source (2)", s.controller("source", s.service()));
        });
}

namespace {

// "Сервис FLAVOR" beside the suite's folder, holding the test host and the
// DLL: a folder the ANSI code page cannot name.
Text cyrillicFolder(Suite& s) {
    // The escapes are the UTF-8 bytes of the six letters, two for each. A hex escape runs on for
    // as long as hex digits follow, so the space after the last one also ends it; a digit or a
    // letter from a to f there would become part of the escape. The flavor in the name keeps the
    // folders of different flavors apart.
    Text folder = format("%s\\\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB8\xD1\x81 %s", s.root(),
                         Suite::flavor());
    makeFolders(folder.str());
    copyFile(s.file("test_host.exe").str(), format("%s\\test_host.exe", folder.str()).str());
    // The DLL has to lie beside the copied host. Windows looks in the program's own folder for it,
    // and the path that gets registered as the message file is then the one in this folder.
    copyFile(s.file("quendle.dll").str(), format("%s\\quendle.dll", folder.str()).str());
    return folder;
}

// Runs the copy of the host in `folder` instead of the suite's own. The arguments go straight into
// an array of C strings closed by a null pointer, so a caller passes str() of a Text and not the
// Text, and that Text must outlive the call.
template <typename... Strings>
Text hostIn(const Text& folder, Strings... arguments) {
    const char* list[] = {arguments..., nullptr};
    return runProgram(folder.str(), "test_host.exe", list);
}

}  // namespace

// Installs, starts and stops the service from a path that does not fit the ANSI code page. The
// manager itself has to launch the program from the stored path, so the start shows that the path
// works as well as reads back.
void anyFolderCase(Suite& s) {
    const Text cyrillic = cyrillicFolder(s);
    // The cleanup sits in a destructor so that it runs on whichever way the function is left. It
    // holds references, and `cyrillic` is declared before it, so the folder's name is still alive
    // when the destructor uses it.
    struct Removal {
        Suite& s;
        const Text& folder;
        ~Removal() {
            // The order is needed: Windows will not delete a program file while it runs, so the
            // service is stopped and waited for before the folder goes. The answers are ignored
            // because, after a good run, the service has stopped already and this stop has nothing
            // to do.
            hostIn(folder, "stop", s.service());
            hostIn(folder, "wait", s.service(), "SERVICE_STOPPED", "20000");
            hostIn(folder, "uninstall", s.service());
            removeFolder(folder.str());
        }
    } removal{s, cyrillic};
    s.expect(format("install from '%s' gives 0", cyrillic.str()).str(), "0",
             hostIn(cyrillic, "install", s.service(), s.display()));
    // The wide query is needed here, because an ANSI reading would replace the Cyrillic letters
    // and the comparison would fail even for a path stored correctly.
    s.expect("the stored path reads back whole",
             format("path=\"%s\\test_host.exe\"", cyrillic.str()).str(),
             s.controller("path-wide", s.service()));
    s.expect("and the service starts from there", "0", hostIn(cyrillic, "start", s.service()));
    s.expect("it reaches SERVICE_RUNNING", "0 state=SERVICE_RUNNING",
             hostIn(cyrillic, "wait", s.service(), "SERVICE_RUNNING", "20000"));
    s.expect("and stops", "0", hostIn(cyrillic, "stop", s.service()));
    s.expect("reaching SERVICE_STOPPED", "0 state=SERVICE_STOPPED",
             hostIn(cyrillic, "wait", s.service(), "SERVICE_STOPPED", "20000"));
}

// Sends arguments through the whole chain: the library quotes them into the stored command line,
// the manager launches it, and the started program's main splits it again and records what it got.
void argumentsCase(Suite& s) {
    OwnService own(s, false);
    // ANSI text: the test host's own command line cannot carry other letters.
    const char* const arguments[] = {"plain",     "two words",    "",         "say \"hi\"",
                                     "C:\\dir\\", "C:\\my dir\\", "a\\\\\"b", "tab\there"};
    s.expect(
        "install with arguments gives 0", "0",
        s.host("install-args", s.service(), s.display(), arguments[0], arguments[1], arguments[2],
               arguments[3], arguments[4], arguments[5], arguments[6], arguments[7]));
    s.startService();
    s.expect("the service reaches SERVICE_RUNNING", "0 state=SERVICE_RUNNING",
             s.host("wait", s.service(), "SERVICE_RUNNING", "20000"));
    // Builds one text with a line for each argument, putting the newline before every entry but
    // the first, for instance "arg=plain", "arg=two words", "arg=". The empty argument keeps its
    // own line, so losing it would show.
    Text expected;
    for (const char* argument : arguments) {
        expected.append(expected.size() != 0 ? "\n" : "");
        expected.append(format("arg=%s", argument).str());
    }
    // Comparing the lines as one text checks the number and order of the arguments as well as
    // their content. On a mismatch the stored command line is printed too, which tells whether the
    // text was already wrong when it was installed.
    const Text actual = s.record().linesStarting("arg=");
    s.that("the installed host's main received each argument as given", actual == expected.str(),
           format("expected '%s', got '%s'; command line: %s", expected.str(), actual.str(),
                  s.controller("path-wide", s.service()).str())
               .str());
}

namespace {

// Whether the Application log holds an entry of `source` of `type` whose
// one insert is `text`, among its newest entries; read with the wide calls,
// so that a text beyond the ANSI code page compares whole.
bool logged(const char* source, WORD type, const char* text) {
    // A log that cannot be opened counts as an entry not found, so the check that called this
    // fails instead of passing unseen.
    HANDLE log = OpenEventLogW(nullptr, Wide("Application").get());
    if (log == nullptr) {
        return false;
    }
    const Wide wideSource(source), wideText(text);
    bool found = false;
    // Static, because 64 KB is a lot to put on the stack. The calls in these cases follow one
    // another and share it without harm; calls from several threads at once would overwrite each
    // other's records.
    static BYTE buffer[64 * 1024];
    DWORD read = 0, needed = 0;
    // Sequential reading continues where the previous call on this handle stopped, and backwards
    // means the newest entries come first. The search ends at a match, when a read fails, as it
    // does at the end of the log, or after 16 batches of 64 KB, 1 MB in total. An entry older than
    // that is reported as missing.
    for (int batch = 0; !found && batch < 16 &&
                        ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0,
                                      buffer, sizeof buffer, &read, &needed);
         ++batch) {
        // Records vary in size, so the offset moves by each one's own Length: a first record of
        // 200 bytes puts the second at offset 200. `read` is what this call filled in, and bytes
        // past it are left from earlier batches.
        for (DWORD at = 0; !found && at < read;) {
            const auto* entry = reinterpret_cast<const EVENTLOGRECORD*>(buffer + at);
            // The source name follows the fixed part of the record directly, as null-terminated
            // wide text, while the inserts are found by an offset counted from the record's start.
            const auto* entrySource = reinterpret_cast<const WCHAR*>(entry + 1);
            const auto* insert = reinterpret_cast<const WCHAR*>(
                reinterpret_cast<const BYTE*>(entry) + entry->StringOffset);
            // NumStrings is tested before the insert is compared, because a record without inserts
            // has no text at that offset. The source is compared too, as other programs write to
            // the same log.
            found = entry->EventType == type && lstrcmpW(entrySource, wideSource.get()) == 0 &&
                    entry->NumStrings >= 1 && lstrcmpW(insert, wideText.get()) == 0;
            at += entry->Length;
        }
    }
    CloseEventLog(log);
    return found;
}

}  // namespace

// Follows an event source through its life: registered, read by two routes, used for entries,
// removed, removed once more, and finally taken away by uninstall. The entries are written while
// the source exists, and the failing second removal depends on the first one having worked.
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
    // The size passed in is one byte less than the buffer, which starts out zeroed. The last byte
    // therefore stays zero and strcmp finds an end even if the value was stored without one.
    DWORD type = 0, size = sizeof file - 1, types = 0, typesSize = sizeof types;
    // The chain stops at the first failure, so no later step works with a key that did not open.
    // `type` serves both queries and has to be compared with REG_EXPAND_SZ before the second query
    // overwrites it.
    const bool read =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS &&
        RegQueryValueExA(key, "EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(file),
                         &size) == ERROR_SUCCESS &&
        type == REG_EXPAND_SZ && strcmp(file, dll.str()) == 0 &&
        RegQueryValueExA(key, "TypesSupported", nullptr, &type, reinterpret_cast<BYTE*>(&types),
                         &typesSize) == ERROR_SUCCESS &&
        type == REG_DWORD && types == 7;
    // The key is closed here and not in the chain above, because the chain can end early with the
    // key already open.
    if (key != nullptr) {
        RegCloseKey(key);
    }
    s.that("the registry's ANSI calls read the source back", read,
           format("EventMessageFile=%s TypesSupported=%lu", file, types).str());
    // From a folder whose name the ANSI code page cannot hold: still whole.
    const Text wide = cyrillicFolder(s);
    // A name of its own leaves the source registered above untouched, and the removal further down
    // still finds that one.
    const Text wideSource = format("%s-wide", s.service());
    hostIn(wide, "register-source", wideSource.str());
    const Text wideDll = format("%s\\quendle.dll", wide.str());
    const Wide wideDllChars(wideDll.str());
    size_t characters = 0;
    // Counts UTF-16 units, since that is what the registry's byte count is made of. The Text's
    // size would be too large here: the six Cyrillic letters are six units but twelve bytes in
    // UTF-8.
    while (wideDllChars.get()[characters] != 0) {
        ++characters;
    }
    s.expectLine("registered from a folder named in Cyrillic, the path is whole",
                 format("EventMessageFile=%s type=2 bytes=%u (0)", wideDll.str(),
                        static_cast<unsigned>((characters + 1) * 2))
                     .str(),
                 s.controller("source", wideSource.str()));
    s.expect("and removed", "0", s.host("remove-source", wideSource.str()));
    // The folder goes after the source that names the DLL in it, so no source is left pointing at
    // a file that no longer exists.
    removeFolder(wide.str());
    // The message table gives each entry's text back as it was written.
    const char* const ids[] = {"1", "2", "3"};
    // The text holds a percent sign because message tables use one to mark inserts; it has to come
    // back as a plain character. The doubled sign in the expected text is for format(), which
    // turns it into one.
    for (const char* id : ids) {
        s.expect(format("message %s of the DLL's table is the entry's own text", id).str(),
                 format("message %s: [disk 90%% full: C:\\data]", id).str(),
                 s.controller("message", "quendle.dll", id, "disk 90% full: C:\\data"));
    }
    // Error 317 is Windows' answer for a message id that is not in the table, which shows that the
    // table ends at 3.
    s.expect("and there is no message 4", "message 4: error=317",
             s.controller("message", "quendle.dll", "4", "x"));
    // Ties together three names for one kind of entry: the number given to the host, the constant
    // the Windows log is searched with, and the level word that Wine prints.
    struct Row {
        const char* type;
        WORD eventType;
        const char* level;
    };
    const Row rows[] = {{"4", EVENTLOG_INFORMATION_TYPE, "trace"},
                        {"2", EVENTLOG_WARNING_TYPE, "warn"},
                        {"1", EVENTLOG_ERROR_TYPE, "err"}};
    for (const Row& row : rows) {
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
                // to the standard error Wine was given (wine/suite.sh keeps it in
                // wine-debug.txt).
                const char* arguments[] = {"log", s.service(), row.type, text.str(), nullptr};
                // The variable first turns the debug channels off and then opens the eventlog
                // channel at three levels, which keeps unrelated output small. The program has
                // ended before the debug file is read below.
                const Text output =
                    runProgram(s.folder(), "test_host.exe", arguments, nullptr,
                               "WINEDEBUG=-all,trace+eventlog,warn+eventlog,err+eventlog");
                // This is the line without its beginning, for example :warn:eventlog:ReportEventW
                // L"entry of type 2". Wine puts a hexadecimal thread id in front, which cannot be
                // known beforehand.
                const Text suffix =
                    format(":%s:eventlog:ReportEventW L\"%s\"", row.level, text.str());
                const Text debug = readFile(s.file("wine-debug.txt").str());
                bool shown = false;
                for (const char* at = debug.str(); at != nullptr && *at != '\0';) {
                    const char* end = strchr(at, '\n');
                    const size_t length =
                        end != nullptr ? static_cast<size_t>(end - at) : strlen(at);
                    // A line matches when it is some hex digits and then exactly the suffix. With
                    // a four-digit id its length must be 4 plus the suffix's size, so a line with
                    // more text after the suffix is not taken. The last line may lack a newline,
                    // in which case strchr gives null and the walk ends after it.
                    const size_t hex = strspn(at, "0123456789abcdef");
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
    // 8 is a type Windows does have, for successful audits, but it is none of the three the source
    // was registered for.
    s.expect("logEvent of another type gives -1, ERROR_INVALID_PARAMETER", "-1 error=87",
             s.host("log", s.service(), "8", "x"));
    s.expect("logEvent without a name gives -1, ERROR_INVALID_NAME", "-1 error=123",
             s.host("log", "", "4", "x"));
    s.expect("removeEventSource gives 0", "0", s.host("remove-source", s.service()));
    s.expectLine("and the source is gone", "no such source (2)",
                 s.controller("source", s.service()));
    s.expect("a second removal gives -1, ERROR_FILE_NOT_FOUND", "-1 error=2",
             s.host("remove-source", s.service()));
    // uninstall removes the source with the entry, so that the name installs
    // and registers again.
    s.expect("registerEventSource gives 0 again", "0", s.host("register-source", s.service()));
    s.expect("uninstall gives 0", "0", s.host("uninstall", s.service()));
    s.expectLine("and the source is gone with the entry", "no such source (2)",
                 s.controller("source", s.service()));
    s.expect("the name installs again", "0", s.host("install", s.service(), s.display()));
    s.expect("and registers again", "0", s.host("register-source", s.service()));
}

namespace {

// What the host's main prints for a failure's code: Windows' text, or
// Wine's shorter one.
struct Failed {
    const char* verb;
    const char* windows;
    const char* wine;
};

}  // namespace

// The steps form one life of a service, and several answers depend on the state left by the step
// before: the second install needs the first, "already running" needs the start, and the last
// uninstall fails because the one before it worked.
void commandMainCase(Suite& s) {
    // The host's whole main, driving a real install, start, status, stop and
    // uninstall; each outcome one line, with the system's own text for a code.
    OwnService own(s, false);
    s.expect("install", "install: ok", s.host("main", s.service(), "install"));
    s.expectLine("with its event source", "TypesSupported=7 type=4 (0)",
                 s.controller("source", s.service()));
    // Windows and Wine give the same error code but word it differently, so the whole printed line
    // is held twice. The verb travels with the texts, which keeps the command and its two expected
    // answers in one place.
    const auto failed = [&](const char* description, const Failed& row) {
        s.differs(
            "the messages' texts",
            [&] { s.expect(description, row.windows, s.host("main", s.service(), row.verb)); },
            [&] { s.expect(description, row.wine, s.host("main", s.service(), row.verb)); });
    };
    failed("a second install tells the code and its text",
           {"install", "install: failed, error 1073: The specified service already exists.",
            "install: failed, error 1073: Service exists."});
    s.expect("status of the installed service, with how it starts",
             "status: stopped, starts on demand", s.host("main", s.service(), "status"));
    s.expect("start waits until it runs", "start: ok", s.host("main", s.service(), "start"));
    s.expectLine("the manager's launch ran the service through the same main", "run", s.record());
    const Text status = s.host("main", s.service(), "status");
    // The process number is different on each run. It is read out of the line first, then the full
    // line is built again with that number and compared, so everything around it must still match
    // exactly. If nothing could be read, the comparison is not reached.
    unsigned long process = 0;
    s.that("status: running, with its process, controls and start type",
           sscanf(status.str(), "status: running, process %lu", &process) == 1 &&
               status ==
                   format("status: running, process %lu, accepts stop|shutdown, starts on demand",
                          process)
                       .str(),
           status.str());
    s.expect("a second start says it runs already",
             format("start: %s is already running", s.service()).str(),
             s.host("main", s.service(), "start"));
    s.expect("stop waits until it has stopped", "stop: ok", s.host("main", s.service(), "stop"));
    s.expect("a second stop says it is stopped already",
             format("stop: %s is already stopped", s.service()).str(),
             s.host("main", s.service(), "stop"));
    // The service is started once more so that the uninstall below meets a running one; after the
    // stop above it would have nothing to stop first.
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
    // The null entry closes the argument list right after the service's name, so the host runs
    // without a verb. By now the service is uninstalled, which is why status gives 1. STOP gives 1
    // as well and not the 2 of an unknown verb, so verbs are read without regard to case.
    const char* const verbs[] = {"bogus", nullptr, "status", "help", "/?", "STOP"};
    for (const char* verb : verbs) {
        const char* arguments[] = {"main", s.service(), verb, nullptr};
        Ended ended;
        runProgram(s.folder(), "test_host.exe", arguments, &ended);
        // The space follows each code, the last one included, which is why the expected text also
        // ends in a space.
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
    // The record was removed before the child started, so a "run" line can come from this run
    // alone. Waiting for it makes sure that Ctrl+C arrives while the body is running and not
    // during startup. The wait lasts about 30 seconds at most, 300 times 100 ms, and then goes on
    // to the comparison.
    for (int i = 0; i < 300 && !s.record().hasLine("run"); ++i) {
        Sleep(100);
    }
    const Ended ended = child.interrupt();
    Text seen = readFile(output.str());
    // The exit code is added to the printed text so that one comparison covers both. The output is
    // read after interrupt() has returned the exit code, when the child has written its last line.
    seen.append(format(" exit=%lu", ended.exitCode).str());
    removeFile(output.str());
    s.expect("console runs the body until Ctrl+C, and exits 0",
             format("console: running %s here until Ctrl+C\nconsole: ok exit=0", s.service()).str(),
             seen);
}

namespace {

// A Text's lines that begin with any of `starts`, each group in the order
// given (the order the test host prints them in).
template <size_t N>
Text linesStartingAny(const Text& text, const char* const (&starts)[N]) {
    Text lines;
    for (const char* start : starts) {
        // Prefixes must not overlap, or a line would appear twice. "actions=" and "action=" are
        // fine together, since they differ at the seventh character. A prefix without lines is
        // skipped and leaves no blank line.
        const Text group = text.linesStarting(start);
        if (group.size() != 0) {
            lines.append(lines.size() != 0 ? "\n" : "");
            lines.append(group.str());
        }
    }
    return lines;
}

}  // namespace

// Installs the same name twice, first with a full configuration and then with awkward arguments,
// and reads it through the library after each change. Later steps expect what earlier ones left:
// the entry still has start=3 after its program, display name and error control were replaced.
void readBackCase(Suite& s) {
    // What the manager keeps, read back through the library; what it will
    // not give reads as unknown, never as a default.
    OwnService own(s, false);
    const char* name = s.service();
    s.expect("install with a configuration gives 0", "0",
             s.host("install-configured", name, s.display()));
    Text stored = s.host("read-back", name);
    const Text executable = format("executable=%s\\test_host.exe", s.folder());
    const Text display = format("display=%s", s.display());
    // Start 3 is on demand, error control 1 is normal and type 0x10 is a service with its own
    // process. The last line covers the buffer rule: a buffer one byte too small is refused with
    // 122, ERROR_INSUFFICIENT_BUFFER, and the size needed is reported again.
    const char* const lines[] = {"start=3 error-control=1 type=0x10",
                                 executable.str(),
                                 display.str(),
                                 "account=NT AUTHORITY\\LocalService",
                                 "description=Configured at install",
                                 "service=quendle-dependency",
                                 "group=quendle group",
                                 "preshutdown=60000",
                                 "source=1",
                                 "one byte short=-1 error=122 needed-again=1"};
    for (const char* line : lines) {
        s.expectLine(format("read back: %s", line).str(), line, stored);
    }
    s.differs(
        "delayed start", [&] { s.expectLine("read back: delayed=0", "delayed=0", stored); },
        [&] { s.expectLine("read back: delayed=unknown", "delayed=unknown", stored); });
    s.differs(
        "recovery actions",
        [&] {
            s.expect("read back: the three restarts and the reset period",
                     "actions=3 reset=60 reboot=(none) command=(none)\naction=1/1000\n"
                     "action=1/2000\naction=1/3000",
                     linesStartingAny(stored, {"actions=", "action="}));
        },
        [&] { s.expectLine("read back: actions=unknown", "actions=unknown", stored); });
    s.differs(
        "the failure-actions flag",
        [&] { s.expectLine("read back: on-error=0", "on-error=0", stored); },
        [&] { s.expectLine("read back: on-error=unknown", "on-error=unknown", stored); });
    s.expect("and no arguments", "", stored.linesStarting("argument="));
    // A reboot among them: the library enables SeShutdownPrivilege for the
    // call, as Windows requires of the caller, and puts it back after.
    s.expect("the failure actions in full, a reboot among them, give 0, the token as it was",
             "before=disabled after=disabled 0", s.host("reboot-privilege", name));
    // The four actions carry different types and delays so that a swap would show: 1 restarts the
    // service, 3 runs the command, 2 reboots and 0 does nothing, after 1000, 2000, 3000 and 4000
    // ms. The reset period of 600 is in seconds.
    s.differs(
        "recovery actions",
        [&] {
            s.expect("and read back whole, the reboot message and the command too",
                     "actions=4 reset=600 reboot=Going down command=notify.exe --failed\n"
                     "action=1/1000\naction=3/2000\naction=2/3000\naction=0/4000",
                     linesStartingAny(s.host("read-back", name), {"actions=", "action="}));
        },
        [&] {
            s.expectLine("and still read as unknown", "actions=unknown", s.host("read-back", name));
        });
    s.expect("uninstall gives 0", "0", s.host("uninstall", name));
    // The installed command line split back as the host's main reads it.
    s.expect(
        "install with arguments gives 0", "0",
        s.host("install-args", name, s.display(), "two words", "back\\slash\\", "say \"hi\"", ""));
    stored = s.host("read-back", name);
    // Five lines come back for four arguments given, because the installed command line begins
    // with the verb "serve". The closing "argument=" is the empty one, which must survive the
    // split.
    s.expect("its arguments read back as given",
             "argument=serve\nargument=two words\nargument=back\\slash\\\nargument=say "
             "\"hi\"\nargument=",
             stored.linesStarting("argument="));
    s.expectLine("with no source", "source=0", stored);
    // What install set, changed: the program and its arguments, the display
    // name, the error control.
    const Text renamed = format("%s renamed", s.display());
    // The new path contains a space and so does one argument, so the new command line needs its
    // quoting right to split into the same pieces. Nothing is started from this path; the entry is
    // just stored and read.
    s.expect("the executable repointed gives 0", "0",
             s.host("repoint", name, "C:\\Moved Here\\host.exe", "serve", "an argument"));
    s.expect("the display name changed gives 0", "0", s.host("rename", name, renamed.str()));
    s.expect("the error control changed gives 0", "0", s.host("error-control", name, "2"));
    s.expect("all three read back",
             format("start=3 error-control=2 type=0x10\nexecutable=C:\\Moved Here\\host.exe\n"
                    "argument=serve\nargument=an argument\ndisplay=%s",
                    renamed.str())
                 .str(),
             linesStartingAny(s.host("read-back", name),
                              {"start=", "executable=", "argument=", "display="}));
    // A dash asks the host for its own path. This puts the entry back on a real program after the
    // made-up one above.
    s.expect("the running executable again gives 0", "0", s.host("repoint", name, "-", "serve"));
    s.expectLine("and reads back as it", executable.str(), s.host("read-back", name));
    // Windows knows the error controls 0 to 3, so 4 is the first value past the end. The valid 2
    // was set and read back before this.
    s.expect("an error control Windows does not have gives 87", "-1 error=87",
             s.host("error-control", name, "4"));
    const Text absent = format("%s-absent", name);
    s.expectLine("a name not installed gives 1060", "-1 error=1060",
                 s.host("read-back", absent.str()));
    // Least privilege: Wine refuses both settings and gives neither back.
    s.differs(
        "the SID type",
        [&] {
            s.expect("the SID type gives 0", "0", s.host("sid-type", name, "1"));
            s.expectLine("and reads back", "sid-type=1", s.host("read-back", name));
        },
        [&] {
            s.expect("the SID type gives -1 with 87 under Wine", "-1 error=87",
                     s.host("sid-type", name, "1"));
            s.expectLine("and reads back as unknown", "sid-type=unknown",
                         s.host("read-back", name));
        });
    s.differs(
        "the required privileges",
        [&] {
            s.expect("the required privileges give 0", "0",
                     s.host("privileges", name, "SeBackupPrivilege"));
            s.expect("and read back", "privilege=SeBackupPrivilege",
                     s.host("read-back", name).linesStarting("privilege"));
        },
        [&] {
            s.expect("the required privileges give -1 with 87 under Wine", "-1 error=87",
                     s.host("privileges", name, "SeBackupPrivilege"));
            // The prefix leaves out the equals sign on purpose: it matches "privilege=" lines with
            // a value as well as the "privileges=unknown" line, so a stray line of the other form
            // would also break the comparison.
            s.expect("and read back as unknown", "privileges=unknown",
                     s.host("read-back", name).linesStarting("privilege"));
        });
    // Who may control it: the header's descriptor for letting one group (here
    // the local users) query, start and stop the service.
    const char* groupMayControl =
        "D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)"
        "(A;;CCLCSWLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;SU)(A;;CCLCSWRPWPLORC;;;BU)";
    s.differs(
        "the security descriptor",
        [&] {
            s.that("the manager's own descriptor reads back with its owner",
                   s.host("read-back", name).linesStarting("security=O:").size() != 0);
            s.expect("the descriptor for one group gives 0", "0",
                     s.host("security", name, groupMayControl));
            // The new entry is looked for inside the text instead of comparing the whole, since
            // the descriptor that reads back also carries an owner, which the one passed in does
            // not name. BU is the local users' group; its rights cover querying, starting and
            // stopping but not changing the configuration.
            const Text security = s.host("read-back", name).linesStarting("security=O:");
            s.that("and reads back with the group's entry",
                   security.contains("(A;;CCLCSWRPWPLORC;;;BU)"), security.str());
        },
        [&] {
            // Wine takes the descriptor and keeps none: it gives every service
            // the same empty DACL without an owner, before and after, which the
            // library reads as unknown rather than as what the service has.
            s.expectLine("Wine's descriptor reads back as unknown", "security=unknown",
                         s.host("read-back", name));
            s.expect("the descriptor for one group gives 0", "0",
                     s.host("security", name, groupMayControl));
            s.expectLine("and still reads back as unknown", "security=unknown",
                         s.host("read-back", name));
        });
    // An entry in this notation has six fields between semicolons and this one has four, so the
    // conversion from text fails before there is a descriptor to set.
    s.expect("a malformed ACE is refused with the conversion's 1336", "-1 error=1336",
             s.host("security", name, "D:(A;;RPWP;BU)"));
    // This text is well formed, unlike the one above, so the refusal is about its kind: it holds
    // an audit list and not an access list.
    s.expect("a SACL is refused with 87", "-1 error=87",
             s.host("security", name, "S:(AU;FA;RPWP;;;WD)"));
}

// Works on a right that belongs to the user's account and not to the service, so uninstalling does
// not undo it here. What the account held is noted first and restored at the end.
void logonRightCase(Suite& s) {
    // "Log on as a service" for the user the suite runs as (Wine has no
    // `net user` to make another, and looks up only that one), granted by
    // the member and by the install, and left as it was found.
    OwnService own(s, false);
    const char* name = s.service();
    char user[256] = "";
    DWORD size = sizeof user;
    GetUserNameA(user, &size);
    const Text account = format(".\\%s", user);
    // This has to be read before the first grant to the account; afterwards the right would look
    // as if it had been there from the start, and the cleanup would leave it behind.
    const bool heldBefore =
        strstr(s.host("rights", account.str()).str(), "right=SeServiceLogonRight") != nullptr;
    s.expect("grantLogonRight of LocalService gives 0, asking the policy nothing", "0",
             s.host("logon-right", "NT AUTHORITY\\LocalService"));
    // 1332 is the system's answer when a name cannot be turned into an account, so the failure
    // comes from the lookup and not from granting the right.
    s.expect("grantLogonRight of an account that does not exist gives 1332", "-1 error=1332",
             s.host("logon-right", ".\\quendle-no-such-user"));
    s.expect(format("grantLogonRight of %s gives 0", account.str()).str(), "0",
             s.host("logon-right", account.str()));
    s.differs(
        "the logon right",
        [&] {
            s.expectLine("and the policy gives the account the right", "right=SeServiceLogonRight",
                         s.host("rights", account.str()));
        },
        [&] {
            // Wine's LsaAddAccountRights succeeds and keeps nothing, and its
            // LsaEnumerateAccountRights finds no rights for any account.
            s.expectLine("Wine's policy takes the right but keeps none",
                         "rights=none status=0xC0000034", s.host("rights", account.str()));
        });
    // The last argument chooses the host's variant: "ok" installs plainly, while "fail-later"
    // below adds a delayed start, which Wine refuses. The uninstall between them frees the name
    // for the second install.
    s.expect("install as the user with the right gives 0", "0",
             s.host("install-logon", name, s.display(), account.str(), "ok"));
    s.expectLine("and the entry runs as the user", format("account=%s", account.str()).str(),
                 s.controller("config", name));
    s.expect("uninstall gives 0", "0", s.host("uninstall", name));
    s.differs(
        "delayed start",
        [&] {
            s.expect("an install with delayed start after the right gives 0", "0",
                     s.host("install-logon", name, s.display(), account.str(), "fail-later"));
            s.expect("uninstall gives 0", "0", s.host("uninstall", name));
        },
        [&] {
            // Wine refuses delayed start, a step after the right: nothing is
            // left, the entry nor (had Wine kept it) the right.
            s.expect("an install whose later step is refused gives -1 with 87", "-1 error=87",
                     s.host("install-logon", name, s.display(), account.str(), "fail-later"));
            s.expectLine("and leaves no entry", "no such service", s.controller("config", name));
        });
    // The right is dropped just when the account lacked it at the start. Dropping it regardless
    // would take it from a user who needs it for other services.
    if (!heldBefore) {
        s.host("drop-right", account.str());
    }
}

// Looks at the environment twice, as stored and as the started process sees it, because the two
// can part. The process reports through the record file, which is read after the service has
// reached SERVICE_RUNNING.
void environmentCase(Suite& s) {
    // The manager's environment for the service's process, and the
    // executable's folder as its current directory.
    OwnService own(s, false);
    const char* name = s.service();
    s.expect("install with an environment gives 0", "0", s.host("install-env", name, s.display()));
    s.expect("the environment reads back",
             "environment=QUENDLE_CASE=set for the service\nenvironment=QUENDLE_SECOND=2",
             s.host("read-back", name).linesStarting("environment="));
    s.startService();
    s.expect("the service reaches SERVICE_RUNNING", "0 state=SERVICE_RUNNING",
             s.host("wait", name, "SERVICE_RUNNING", "20000"));
    s.expectLine("useExecutableFolder gives 0 in the service", "folder=0", s.record());
    // The manager starts services in a system folder, so finding the suite's folder here shows
    // that the call took effect and did not merely return 0.
    s.expectLine("and the executable's folder is current", format("cwd=%s", s.folder()).str(),
                 s.record());
    s.differs(
        "the Environment value",
        [&] {
            s.expectLine("the service's process has the Environment value",
                         "env=set for the service", s.record());
        },
        [&] {
            // Wine's manager starts a service with its own environment only:
            // the value, stored and read back, does not reach the process.
            s.expectLine("Wine gives the service's process no Environment value", "env=(none)",
                         s.record());
        });
    s.expect("stop gives 0", "0", s.host("stop", name));
    s.expect("reaching SERVICE_STOPPED", "0 state=SERVICE_STOPPED",
             s.host("wait", name, "SERVICE_STOPPED", "20000"));
    // Both variables were stored until now, so an empty read-back after this shows that the call
    // removed the value.
    s.expect("an empty environment removes it", "0", s.host("environment", name));
    s.expect("and none reads back", "", s.host("read-back", name).linesStarting("environment="));
    s.expect("an entry without '=' gives 87", "-1 error=87",
             s.host("environment", name, "NOEQUALS"));
}

namespace {

// The host's texts of the UTF-8 mode (tests/system/utf8_case.h): Cyrillic, CJK
// and an emoji, which no 8-bit code page holds together.
#define QUENDLE_SMILE "\xF0\x9F\x98\x80"
// These bytes must equal the ones the host uses, since the comparisons are exact. The text mixes
// characters of one, two, three and four UTF-8 bytes, so a conversion that cuts or miscounts any
// of those lengths shows.
const char kUtf8Display[] = "Quendle Служба 日本 " QUENDLE_SMILE;
const char kUtf8Entry[] = "Запуск 開始 " QUENDLE_SMILE;

}  // namespace

// Uses three services in turn: one in the library's UTF-8 mode, one from a host whose manifest
// sets the UTF-8 code page, and one with neither. They share a display name, which Windows does
// not allow twice, so each has to be removed before the next is installed.
void utf8Case(Suite& s) {
    // The UTF-8 mode: each text through the library's A calls as UTF-8, and
    // read back whole with the system's W queries.
    OwnService own(s, false);
    const char* name = s.service();
    s.expect("install in the UTF-8 mode gives 0", "0", s.host("utf8", "install", name));
    const Text config = s.host("utf8", "check", name);
    const Text display = format("display=%s", kUtf8Display);
    // Just the last argument is quoted, since it has spaces and the others have none. The
    // comparison with the manager's line is exact, so extra quotes would fail it too.
    const Text path =
        format("path=\"%s\\test_host.exe\" utf8 serve %s \"арг 引数 " QUENDLE_SMILE "\"",
               s.folder(), name);
    const char* const lines[] = {display.str(), "description=Описание 説明 " QUENDLE_SMILE,
                                 "dependency=зависимость-依存-" QUENDLE_SMILE, path.str()};
    for (const char* line : lines) {
        s.expectLine(format("read back whole with the W queries: %s", line).str(), line, config);
    }
    // The library's own read-back in the mode: the W queries, and the
    // dependencies from the service's key where Wine's query gives none.
    const Text readBack = s.host("utf8", "read-back", name);
    const char* const readLines[] = {display.str(), "description=Описание 説明 " QUENDLE_SMILE,
                                     "dependency=зависимость-依存-" QUENDLE_SMILE,
                                     "one byte short=-1 error=122 needed-again=1"};
    for (const char* line : readLines) {
        s.expectLine(format("queryConfiguration in the mode gives it whole: %s", line).str(), line,
                     readBack);
    }
    // This must come before the start: the manager does not start a service whose dependency is
    // not installed.
    s.expect("the dependency on no service is removed again, in the mode", "0",
             s.host("utf8", "clear", name));
    s.expect("the start with a parameter, in the mode, reaches SERVICE_RUNNING", "0",
             s.host("utf8", "start", name));
    s.expectLine("the body reads its start parameter whole",
                 "utf8 parameter=параметр-引数-" QUENDLE_SMILE, s.record());
    // Just the end of the command line is compared, as the program's path stands before it. The
    // size is checked first, because subtracting the argument's length from a shorter line would
    // wrap around and point outside the text.
    const Text commandLine = s.record().linesStarting("utf8 command line=");
    const char* argument = " \"арг 引数 " QUENDLE_SMILE "\"";
    const size_t argumentSize = strlen(argument);
    s.that("the host's command line holds its installed argument whole",
           commandLine.size() >= argumentSize &&
               strcmp(commandLine.str() + commandLine.size() - argumentSize, argument) == 0,
           commandLine.str());
    s.differs(
        "the event log stores entries",
        [&] {
            s.expect("logEvent in the mode gives 0", "0", s.host("utf8", "log", name));
            s.that("and the Application log holds the whole text",
                   logged(name, EVENTLOG_INFORMATION_TYPE, kUtf8Entry));
        },
        [&] {
            // Wine stores no entry: ReportEventW prints its text on the
            // eventlog channel, each character beyond ASCII as its UTF-16
            // unit in hex, to the standard error Wine was given.
            const char* arguments[] = {"utf8", "log", name, nullptr};
            const Text output = runProgram(s.folder(), "test_host.exe", arguments, nullptr,
                                           "WINEDEBUG=-all,trace+eventlog");
            const Text debug = readFile(s.file("wine-debug.txt").str());
            // The digits are the UTF-16 units of the entry's text: \0417 is the first Cyrillic
            // letter and \958b the first of the two CJK characters. The emoji lies above U+FFFF
            // and so takes two units, \d83d and \de00; seeing both shows that it was not cut in
            // half.
            s.that("logEvent in the mode gives 0, and Wine shows the whole text",
                   output.hasLine("0") &&
                       debug.contains("eventlog:ReportEventW L\"\\0417\\0430\\043f\\0443\\0441"
                                      "\\043a \\958b\\59cb \\d83d\\de00\""),
                   output.str());
        });
    s.expectLine(
        "the one-line main's line, to a pipe, is UTF-8",
        format("%s-служба runs as a service, and the service control manager did not start "
               "this process: type \"test_host.exe install\" then \"test_host.exe start\" "
               "(stop, status, uninstall likewise), or \"test_host.exe console\" to run it "
               "here until Ctrl+C.",
               name)
            .str(),
        s.host("utf8", "main", name));
    // The display name is taken: the service goes before the others install.
    s.expect("StopService gives 0", "0", s.host("stop", name));
    // The stop call can return before the service has ended. Waiting lets the cleanup write its
    // line to the record before it is looked for, and lets the uninstall meet a stopped service.
    s.waitFor("SERVICE_STOPPED");
    s.expectLine("and the body ran its cleanup", "utf8 cleanup", s.record());
    s.expect("uninstall gives 0", "0", s.host("uninstall", name));
    // A manifest that asks for the UTF-8 code page makes the default mode's A
    // calls take the same bytes as UTF-8.
    const Text codePage = format("%s-code-page", name);
    const char* install[] = {"utf8", "install-default", codePage.str(), nullptr};
    s.expect("the host with the UTF-8 code page from its manifest installs without the mode", "0",
             runProgram(s.folder(), "test_host_utf8_code_page.exe", install));
    const char* check[] = {"utf8", "check", codePage.str(), nullptr};
    // The reading is taken before the service is removed and compared afterwards, so the name is
    // freed for the next install even when the comparison fails.
    const Text codePageConfig = runProgram(s.folder(), "test_host_utf8_code_page.exe", check);
    s.removeService(codePage.str());
    s.expect("and its display name reads back whole", display.str(),
             codePageConfig.linesStarting("display="));
    // Without the mode the host's bytes are the ANSI code page's, as ever:
    // the same display name comes back as other characters.
    const Text plain = format("%s-default", name);
    s.expect("the same host without the mode installs", "0",
             s.host("utf8", "install-default", plain.str()));
    const Text plainConfig = s.host("utf8", "check", plain.str());
    s.removeService(plain.str());
    // Both halves are needed. Without the first, an entry with no display line at all would pass
    // as "different". In a single-byte code page each two-byte Cyrillic letter turns into two
    // characters, so the name that comes back cannot equal the original.
    s.that("without the mode the display name is read in the ANSI code page, as before",
           plainConfig.linesStarting("display=").size() != 0 && !plainConfig.hasLine(display.str()),
           plainConfig.str());
}
