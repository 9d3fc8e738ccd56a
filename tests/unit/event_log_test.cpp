// The event log: registering a name as an event source (the key, its values,
// the calls in order, and a failure at each step leaving no key behind),
// removing it, uninstall removing it with the entry, and writing entries.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;
using Calls = std::vector<std::string>;
using emulator::Op;

const char kSources[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
const char kName[] = "logging";
// A folder name that no 8-bit code page holds whole beside Latin letters.
const char kLibrary[] = "C:\\Программы\\quendle 日本\\quendle.dll";

std::string keyOf(const std::string& name) { return kSources + name; }
std::string created(const std::string& name) {
    return "RegCreateKeyExA(HKLM\\" + keyOf(name) + ", 0x00000002)";
}
std::string deleted(const std::string& name) { return "RegDeleteKeyA(HKLM\\" + keyOf(name) + ")"; }

DWORD dwordValue(const emulator::RegistryValue& value) {
    EXPECT_EQ(value.data.size(), 4u);
    DWORD number = 0;
    for (std::size_t i = 0; i < value.data.size() && i < 4; ++i) {
        number |= static_cast<DWORD>(value.data[i]) << (8 * i);
    }
    return number;
}

void expectRegistered(const std::string& name, const std::string& library) {
    const auto key = emulator::registryKey(keyOf(name));
    ASSERT_TRUE(key) << "no key for " << name;
    ASSERT_EQ(key->count("EventMessageFile"), 1u);
    EXPECT_EQ(key->at("EventMessageFile").type, REG_EXPAND_SZ);
    EXPECT_EQ(emulator::textValue(key->at("EventMessageFile")), library);
    ASSERT_EQ(key->count("TypesSupported"), 1u);
    EXPECT_EQ(key->at("TypesSupported").type, REG_DWORD);
    EXPECT_EQ(dwordValue(key->at("TypesSupported")), 7u) << "error, warning and information";
    EXPECT_EQ(key->size(), 2u);
}

using EventSource = EmulatedManager;

TEST_F(EventSource, RegistersTheNameWithThisLibraryAsItsMessageFile) {
    emulator::setLibraryPath(kLibrary);
    const int liveBefore = emulator::liveAllocations();
    EXPECT_EQ(CService::registerEventSource(kName), 0);
    expectRegistered(kName, kLibrary);
    EXPECT_EQ(emulator::calls(), (Calls{"GetModuleFileNameW(library)", created(kName),
                                        "RegSetValueExW(EventMessageFile, 2)",
                                        "RegSetValueExW(TypesSupported, 4)", "RegCloseKey"}));
    EXPECT_EQ(emulator::liveAllocations(), liveBefore);
    EXPECT_EQ(emulator::callCount(Op::OpenSCManager), 0) << "the manager is not asked";
}

TEST_F(EventSource, APathOfAnyLengthIsRegisteredWhole) {
    for (std::size_t length : {255u, 256u, 257u, 4000u, 32767u}) {
        emulator::reset();
        const std::string path = "C:\\" + std::string(length - 3, 'q');
        emulator::setLibraryPath(path);
        SCOPED_TRACE(length);
        EXPECT_EQ(CService::registerEventSource(kName), 0);
        expectRegistered(kName, path);
    }
    // Past the longest path Windows gives, nothing is registered.
    emulator::reset();
    emulator::setLibraryPath("C:\\" + std::string(32768, 'q'));
    EXPECT_EQ(CService::registerEventSource(kName), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_FALSE(emulator::registryKey(keyOf(kName)));
}

TEST_F(EventSource, ASourceThatIsThereIsRefreshed) {
    emulator::addRegistryKey(keyOf(kName));
    emulator::setLibraryPath(kLibrary);
    EXPECT_EQ(CService::registerEventSource(kName), 0);
    expectRegistered(kName, kLibrary);
}

TEST_F(EventSource, AFailingCloseStillRegisters) {
    emulator::failOperation(Op::RegCloseKey);
    EXPECT_EQ(CService::registerEventSource(kName), 0);
    EXPECT_TRUE(emulator::registryKey(keyOf(kName)));
}

struct RegistrationFailure {
    const char* name;
    std::function<void()> arrange;
    bool keyThere;        // before the call
    Calls registryCalls;  // after the path was read, when it was
};

void PrintTo(const RegistrationFailure& row, std::ostream* out) { *out << row.name; }

const RegistrationFailure kRegistrationFailures[] = {
    {"ThePathCannotBeRead",
     [] { emulator::failOperation(Op::ModuleFileName, true, kInjectedError); },
     false,
     {}},
    {"TheKeyCannotBeMade",
     [] { emulator::failOperation(Op::RegCreateKeyEx, true, kInjectedError); },
     false,
     {created(kName)}},
    {"TheMessageFileIsRefused",
     [] { emulator::failOperationAt(Op::RegSetValueEx, 1, kInjectedError); },
     false,
     {created(kName), "RegSetValueExW(EventMessageFile, 2)", "RegCloseKey", deleted(kName)}},
    {"TheTypesAreRefused",
     [] { emulator::failOperationAt(Op::RegSetValueEx, 2, kInjectedError); },
     false,
     {created(kName), "RegSetValueExW(EventMessageFile, 2)", "RegSetValueExW(TypesSupported, 4)",
      "RegCloseKey", deleted(kName)}},
    // A key that was there is not this call's to delete.
    {"AKeyThatWasThereStays",
     [] { emulator::failOperationAt(Op::RegSetValueEx, 2, kInjectedError); },
     true,
     {created(kName), "RegSetValueExW(EventMessageFile, 2)", "RegSetValueExW(TypesSupported, 4)",
      "RegCloseKey"}},
};

class EventSourceFailures : public EmulatedManager,
                            public ::testing::WithParamInterface<RegistrationFailure> {};

TEST_P(EventSourceFailures, GiveTheCodeAndLeaveNoKeyBehind) {
    const RegistrationFailure& row = GetParam();
    if (row.keyThere) {
        emulator::addRegistryKey(keyOf(kName));
    }
    row.arrange();
    platform::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CService::registerEventSource(kName), -1);
    EXPECT_EQ(platform::GetLastError(), kInjectedError);
    EXPECT_EQ(emulator::registryKey(keyOf(kName)).has_value(), row.keyThere);
    Calls made = emulator::calls();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.front(), "GetModuleFileNameW(library)");
    EXPECT_EQ(Calls(made.begin() + 1, made.end()), row.registryCalls);
}

INSTANTIATE_TEST_SUITE_P(EachStep, EventSourceFailures, ::testing::ValuesIn(kRegistrationFailures),
                         [](const auto& info) { return std::string(info.param.name); });

struct NameRefusal {
    const char* name;
    const char* serviceName;
    DWORD code;
};

void PrintTo(const NameRefusal& row, std::ostream* out) { *out << row.name; }

// A name that would make the key another one (the Application log's own, or
// one below another source) is refused before the registry is asked.
const NameRefusal kNameRefusals[] = {
    {"Null", nullptr, ERROR_INVALID_PARAMETER},
    {"Empty", "", ERROR_INVALID_NAME},
    {"ABackslash", "other\\name", ERROR_INVALID_NAME},
    {"OnlyABackslash", "\\", ERROR_INVALID_NAME},
};

class EventSourceNames : public EmulatedManager,
                         public ::testing::WithParamInterface<NameRefusal> {};

TEST_P(EventSourceNames, AreRefusedByBothMembers) {
    const NameRefusal& row = GetParam();
    emulator::addRegistryKey(keyOf(""));
    for (auto* member : {&CService::registerEventSource, &CService::removeEventSource}) {
        platform::SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(member(row.serviceName), -1);
        EXPECT_EQ(platform::GetLastError(), row.code);
    }
    EXPECT_EQ(emulator::calls(), Calls{});
    EXPECT_TRUE(emulator::registryKey(keyOf(""))) << "the log's own key is untouched";
}

INSTANTIATE_TEST_SUITE_P(Refused, EventSourceNames, ::testing::ValuesIn(kNameRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventSource, RemovalDeletesTheKeyAndSaysWhenThereWasNone) {
    ASSERT_EQ(CService::registerEventSource(kName), 0);
    const std::size_t before = emulator::calls().size();
    EXPECT_EQ(CService::removeEventSource(kName), 0);
    EXPECT_FALSE(emulator::registryKey(keyOf(kName)));
    EXPECT_EQ(callsSince(before), Calls{deleted(kName)});
    platform::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CService::removeEventSource(kName), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(EventSource, UninstallRemovesTheSourceWithTheEntry) {
    TestService service;
    ASSERT_EQ(service.install(kName, "Logging"), 0);
    ASSERT_EQ(CService::registerEventSource(kName), 0);
    EXPECT_EQ(service.uninstall(), 0);
    EXPECT_FALSE(emulator::findService(kName));
    EXPECT_FALSE(emulator::registryKey(keyOf(kName)));
    // So the name installs and registers afresh.
    ASSERT_EQ(service.install(kName, "Logging"), 0);
    EXPECT_EQ(CService::registerEventSource(kName), 0);
    EXPECT_EQ(service.uninstall(), 0);
}

TEST_F(EventSource, AnUninstallThatFailsLeavesTheSource) {
    TestService service;
    ASSERT_EQ(service.install(kName, "Logging"), 0);
    ASSERT_EQ(CService::registerEventSource(kName), 0);
    emulator::failOperation(Op::DeleteService, true, kInjectedError);
    EXPECT_EQ(service.uninstall(), -1);
    EXPECT_EQ(platform::GetLastError(), kInjectedError);
    EXPECT_TRUE(emulator::registryKey(keyOf(kName)));
    emulator::failOperation(Op::DeleteService, false);
    EXPECT_EQ(service.uninstall(), 0);
}

TEST_F(EventSource, UninstallSucceedsWhateverTheSourceRemovalGives) {
    TestService service;
    ASSERT_EQ(service.install(kName, "Logging"), 0);
    ASSERT_EQ(CService::registerEventSource(kName), 0);
    // Out of memory for the key's name: the entry goes, the source stays.
    emulator::failAllocation(1);
    platform::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(service.uninstall(), 0);
    EXPECT_TRUE(emulator::allocationFailed());
    emulator::failAllocation(0);
    EXPECT_EQ(platform::GetLastError(), ERROR_SUCCESS) << "the removal's code is not left";
    EXPECT_FALSE(emulator::findService(kName));
    EXPECT_TRUE(emulator::registryKey(keyOf(kName)));
}

struct EntryCase {
    const char* name;
    DWORD type;
    DWORD eventId;
};

void PrintTo(const EntryCase& row, std::ostream* out) { *out << row.name; }

const EntryCase kEntries[] = {
    {"Information", EVENTLOG_INFORMATION_TYPE, 1},
    {"Warning", EVENTLOG_WARNING_TYPE, 2},
    {"Error", EVENTLOG_ERROR_TYPE, 3},
};

class EventEntries : public EmulatedManager, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EventEntries, AreWrittenUnderTheObjectsNameWithTheirText) {
    const EntryCase& row = GetParam();
    TestService service;
    service.setName(kName);
    const std::size_t before = emulator::calls().size();
    const int liveBefore = emulator::liveAllocations();
    EXPECT_EQ(service.logEvent(row.type, "disk 90% full: C:\\data"), 0);
    EXPECT_EQ(emulator::liveAllocations(), liveBefore);
    EXPECT_EQ(callsSince(before), (Calls{std::string("RegisterEventSourceA(") + kName + ")",
                                         "ReportEventA(" + std::to_string(row.type) + ", 0, " +
                                             std::to_string(row.eventId) + ", 1)",
                                         "DeregisterEventSource"}));
    const auto written = emulator::events();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].source, kName);
    EXPECT_EQ(written[0].type, row.type);
    EXPECT_EQ(written[0].category, 0u);
    EXPECT_EQ(written[0].eventId, row.eventId);
    EXPECT_FALSE(written[0].userGiven);
    EXPECT_EQ(written[0].dataSize, 0u);
    EXPECT_EQ(written[0].strings, std::vector<std::string>{"disk 90% full: C:\\data"});
}

INSTANTIATE_TEST_SUITE_P(EachType, EventEntries, ::testing::ValuesIn(kEntries),
                         [](const auto& info) { return std::string(info.param.name); });

struct EntryRefusal {
    const char* name;
    std::function<int(TestService&)> call;
    DWORD code;
};

void PrintTo(const EntryRefusal& row, std::ostream* out) { *out << row.name; }

const EntryRefusal kEntryRefusals[] = {
    {"NullText", [](TestService& s) { return s.logEvent(EVENTLOG_ERROR_TYPE, nullptr); },
     ERROR_INVALID_PARAMETER},
    {"NoType", [](TestService& s) { return s.logEvent(0, "x"); }, ERROR_INVALID_PARAMETER},
    {"AuditSuccess", [](TestService& s) { return s.logEvent(8, "x"); }, ERROR_INVALID_PARAMETER},
    {"TwoTypesAtOnce", [](TestService& s) { return s.logEvent(3, "x"); }, ERROR_INVALID_PARAMETER},
    {"NoName",
     [](TestService& s) {
         TestService unnamed;
         (void)s;
         return unnamed.logEvent(EVENTLOG_INFORMATION_TYPE, "x");
     },
     ERROR_INVALID_NAME},
};

class EventEntryRefusals : public EmulatedManager,
                           public ::testing::WithParamInterface<EntryRefusal> {};

TEST_P(EventEntryRefusals, AskNothingOfTheLog) {
    TestService service;
    service.setName(kName);
    platform::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetParam().call(service), -1);
    EXPECT_EQ(platform::GetLastError(), GetParam().code);
    EXPECT_EQ(emulator::calls(), Calls{});
}

INSTANTIATE_TEST_SUITE_P(Refused, EventEntryRefusals, ::testing::ValuesIn(kEntryRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventSource, ALogThatRefusesGivesItsCodeAndClosesTheSource) {
    TestService service;
    service.setName(kName);
    emulator::failOperation(Op::RegisterEventSource, true, kInjectedError);
    EXPECT_EQ(service.logEvent(EVENTLOG_WARNING_TYPE, "x"), -1);
    EXPECT_EQ(platform::GetLastError(), kInjectedError);
    emulator::failOperation(Op::RegisterEventSource, false);
    emulator::failOperation(Op::ReportEvent, true, kInjectedError);
    EXPECT_EQ(service.logEvent(EVENTLOG_WARNING_TYPE, "x"), -1);
    EXPECT_EQ(platform::GetLastError(), kInjectedError) << "kept through the close";
    emulator::failOperation(Op::ReportEvent, false);
    emulator::failOperation(Op::DeregisterEventSource, true, kInjectedError);
    EXPECT_EQ(service.logEvent(EVENTLOG_WARNING_TYPE, "x"), 0) << "a failing close is no failure";
    EXPECT_EQ(emulator::events().size(), 1u);
}

TEST_F(EventSource, EntriesFromManyThreadsWhileTheNameChanges) {
    TestService service;
    service.setName("first");
    constexpr int kThreads = 4, kEntriesEach = 50;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&service] {
            for (int i = 0; i < kEntriesEach; ++i) {
                EXPECT_EQ(service.logEvent(EVENTLOG_INFORMATION_TYPE, "beat"), 0);
            }
        });
    }
    for (int i = 0; i < kEntriesEach; ++i) {
        service.setName(i % 2 == 0 ? "second" : "first");
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    const auto written = emulator::events();
    EXPECT_EQ(written.size(), static_cast<std::size_t>(kThreads * kEntriesEach));
    for (const emulator::EventRecord& entry : written) {
        EXPECT_TRUE(entry.source == "first" || entry.source == "second") << entry.source;
    }
}

}  // namespace
