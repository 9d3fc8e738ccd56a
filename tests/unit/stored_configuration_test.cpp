// Reading back what the manager keeps for a service: every field from its
// query, the calls and rights, the caller's buffer (too small: the size
// needed and nothing written), the fields a manager will not give reported
// as unknown, and the dependencies read from the registry where the manager
// gives none.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;
using Calls = std::vector<std::string>;
using Stored = CService::StoredConfiguration;
using emulator::Op;

// The space matters: an unquoted program ends at the first blank, so a stored line without quotes
// would read back as C:\Program instead of the whole path.
const char kHostPath[] = "C:\\Program Files\\Host\\host.exe";
const char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\svc";
// This key is opened and closed in the expected calls without a value being queried: that it can
// be opened is enough for eventSource to read true.
const char kSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\svc";
const char* const kServices[] = {"database", "cache", nullptr};
const char* const kGroups[] = {"network", nullptr};
// "two words" is one argument with a blank inside, so it comes back as one entry only if its
// grouping survives both the stored command line and the split.
const char* const kArguments[] = {"--service", "two words", nullptr};
// Unlike the lists above, this array has no null entry to end it, so its length goes beside it in
// failureActionCount.
const SC_ACTION kActions[] = {{SC_ACTION_RESTART, 1000}, {SC_ACTION_RUN_COMMAND, 2000}};

// Copies a null-terminated list into strings that can be compared. A null list and a list whose
// first entry is null both give an empty vector, so a test using this accepts either form for
// "none".
std::vector<std::string> listOf(const char* const* list) {
    std::vector<std::string> entries;
    for (; list != nullptr && *list != nullptr; ++list) {
        entries.emplace_back(*list);
    }
    return entries;
}

// A buffer aligned for the record, read back whole.
struct ReadBack {
    // Elements of pointer size give the buffer the alignment the record needs, which a vector of
    // bytes would not promise. The record's own pointers lead back into this block: moving a
    // ReadBack keeps them good, as the block moves along, but a copy's record would still point
    // into the block it was copied from.
    std::vector<ULONG_PTR> words;
    // Neither 0 nor -1, the two results the tests expect of a reading, so a result that was not
    // assigned cannot pass for either.
    int result = -2;
    DWORD error = 0;
    unsigned long needed = 0;
    // Views the block in place, without a copy. It is meaningful only after result is 0, and its
    // texts and lists live no longer than this object.
    const Stored& stored() const { return *reinterpret_cast<const Stored*>(words.data()); }
};

// Reads the way a caller does: a first call with no buffer learns the size, a second fills a block
// of that size. Both calls go through the whole reading, so the manager's calls are made twice for
// each readBack, which the call counts in the tests below rely on.
ReadBack readBack(const char* name = "svc") {
    ReadBack r;
    CService::queryConfiguration(name, nullptr, 0, &r.needed);
    // Rounds up to whole words and leaves at least one, so data() can be used even if needed
    // stayed 0. With 8-byte words and 100 bytes needed, 100 / 8 + 1 gives 13 words, or 104 bytes.
    r.words.resize(r.needed / sizeof(ULONG_PTR) + 1);
    // The sizing call leaves its own error code behind; clearing it keeps that code from being
    // taken for the second call's.
    platform::SetLastError(ERROR_SUCCESS);
    // The size goes in by value while the same variable is given as the place for the answer, so
    // the call can write to needed without changing the size it was told.
    r.result = CService::queryConfiguration(name, reinterpret_cast<Stored*>(r.words.data()),
                                            r.needed, &r.needed);
    r.error = platform::GetLastError();
    return r;
}

// Each pointer of the record points into the first `needed` bytes.
void expectWithin(const ReadBack& r) {
    const auto* begin = reinterpret_cast<const char*>(r.words.data());
    // A null pointer passes, since a field with nothing stored is null. The end is exclusive: a
    // pointer equal to begin + needed is already outside the part the reading may use.
    const auto within = [&](const void* p) {
        if (p != nullptr) {
            EXPECT_GE(static_cast<const char*>(p), begin);
            EXPECT_LT(static_cast<const char*>(p), begin + r.needed);
        }
    };
    const Stored& s = r.stored();
    // The casts give the braced list a single element type; texts and the SC_ACTION array could
    // not share one otherwise.
    for (const void* p :
         {static_cast<const void*>(s.executable), static_cast<const void*>(s.displayName),
          static_cast<const void*>(s.account), static_cast<const void*>(s.description),
          static_cast<const void*>(s.rebootMessage), static_cast<const void*>(s.failureCommand),
          static_cast<const void*>(s.failureActions),
          static_cast<const void*>(s.securityDescriptor)}) {
        within(p);
    }
    // The array of pointers has to lie in the buffer as well as the texts it leads to, so both are
    // checked.
    for (const char* const* list :
         {s.arguments, s.dependOnServices, s.dependOnGroups, s.environment, s.requiredPrivileges}) {
        within(list);
        for (; list != nullptr && *list != nullptr; ++list) {
            within(*list);
        }
    }
}

using StoredConfiguration = EmulatedManager;

TEST_F(StoredConfiguration, ReadsBackEverythingTheInstallSet) {
    // The configuration below names no program, so the path set here is the one that must come
    // back as the executable.
    emulator::setExecutablePath(kHostPath);
    CService::Configuration c;
    c.startType = SERVICE_DEMAND_START;
    c.delayedAutoStart = true;
    c.account = ".\\operator";
    c.password = "s3cret";
    c.description = "Keeps time";
    c.dependOnServices = kServices;
    c.dependOnGroups = kGroups;
    c.arguments = kArguments;
    c.failureActions = kActions;
    c.failureActionCount = 2;
    c.resetPeriodSeconds = 3600;
    c.rebootMessage = "Going down";
    c.failureCommand = "notify.exe";
    c.failureActionsOnError = true;
    c.preshutdownTimeoutMs = 30000;
    c.eventSource = 1;
    const char* const environment[] = {"MODE=service", "DATA=C:\\data", nullptr};
    c.environment = environment;
    c.serviceSidType = 3;  // restricted
    const char* const privileges[] = {"SeChangeNotifyPrivilege", "SeBackupPrivilege", nullptr};
    c.requiredPrivileges = privileges;
    // Names an owner and a DACL but no group. The text read back therefore differs from this one
    // by the G:SY part, which comes from the manager.
    c.securityDescriptor = "O:BAD:(A;;CCLCSWRPWPLORC;;;BU)";
    TestService service;
    ASSERT_EQ(service.install("svc", "Service", c), 0);
    // Counted after the install, so that the comparison at the end sees the calls of the reading
    // alone.
    const std::size_t before = emulator::calls().size();

    const ReadBack r = readBack();
    ASSERT_EQ(r.result, 0);
    const Stored& s = r.stored();
    EXPECT_EQ(s.serviceType, SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(s.startType, SERVICE_DEMAND_START);
    EXPECT_EQ(s.errorControl, SERVICE_ERROR_NORMAL);
    EXPECT_STREQ(s.executable, kHostPath);
    EXPECT_EQ(listOf(s.arguments), (std::vector<std::string>{"--service", "two words"}));
    EXPECT_STREQ(s.displayName, "Service");
    EXPECT_STREQ(s.account, ".\\operator");
    EXPECT_STREQ(s.description, "Keeps time");
    EXPECT_EQ(listOf(s.dependOnServices), (std::vector<std::string>{"database", "cache"}));
    EXPECT_EQ(listOf(s.dependOnGroups), std::vector<std::string>{"network"});
    EXPECT_TRUE(s.delayedAutoStart);
    EXPECT_EQ(s.resetPeriodSeconds, 3600u);
    EXPECT_STREQ(s.rebootMessage, "Going down");
    EXPECT_STREQ(s.failureCommand, "notify.exe");
    // Stops the test on a wrong count, because the next lines index the second action.
    ASSERT_EQ(s.failureActionCount, 2u);
    EXPECT_EQ(s.failureActions[1].Type, SC_ACTION_RUN_COMMAND);
    EXPECT_EQ(s.failureActions[1].Delay, 2000u);
    EXPECT_TRUE(s.failureActionsOnError);
    EXPECT_EQ(s.preshutdownTimeoutMs, 30000u);
    EXPECT_TRUE(s.eventSource);
    EXPECT_EQ(listOf(s.environment), (std::vector<std::string>{"MODE=service", "DATA=C:\\data"}));
    EXPECT_EQ(s.serviceSidType, 3u);
    EXPECT_EQ(listOf(s.requiredPrivileges),
              (std::vector<std::string>{"SeChangeNotifyPrivilege", "SeBackupPrivilege"}));
    // The group the install left as it was, as the manager gives it.
    EXPECT_STREQ(s.securityDescriptor, "O:BAG:SYD:(A;;CCLCSWRPWPLORC;;;BU)");
    EXPECT_EQ(s.unknownFields, 0u);
    expectWithin(r);

    // Twice the same: once for the size, once to fill; the service opened to
    // query its configuration and read its descriptor (READ_CONTROL) only,
    // its source's key to query values only; the descriptor's text freed.
    const Calls once = {"OpenSCManagerA(0x00000001)",
                        "OpenServiceA(svc, 0x00020001)",
                        "QueryServiceConfigA",
                        "QueryServiceConfigA",
                        "QueryServiceConfig2A(1)",
                        "QueryServiceConfig2A(3)",
                        "QueryServiceConfig2A(2)",
                        "QueryServiceConfig2A(2)",
                        "QueryServiceConfig2A(4)",
                        "QueryServiceConfig2A(7)",
                        "QueryServiceConfig2A(5)",
                        "QueryServiceConfig2A(6)",
                        "QueryServiceObjectSecurity(0x00000007)",
                        "ConvertSecurityDescriptorToStringSecurityDescriptorA(0x00000007)",
                        "RegOpenKeyExA(HKLM\\" + std::string(kServiceKey) + ", 0x00000001)",
                        "RegQueryValueExA(Environment)",
                        "RegCloseKey",
                        "RegOpenKeyExA(HKLM\\" + std::string(kSourceKey) + ", 0x00000001)",
                        "RegCloseKey",
                        "LocalFree",
                        "CloseServiceHandle(service)",
                        "CloseServiceHandle(manager)"};
    // One reading makes 22 calls, so the two made by readBack must give 44, in this order. The
    // failure actions (level 2) are asked twice in each, and the registry is asked for Environment
    // only, as the manager itself gave the dependencies. The copy is needed because a vector
    // cannot be given a range of its own elements to insert.
    Calls twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(callsSince(before), twice);
}

TEST_F(StoredConfiguration, WhatTheTwoArgumentInstallLeavesReadsAsTheManagerDefaults) {
    emulator::setExecutablePath(kHostPath);
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    const ReadBack r = readBack();
    ASSERT_EQ(r.result, 0);
    const Stored& s = r.stored();
    EXPECT_EQ(s.startType, SERVICE_AUTO_START);
    EXPECT_STREQ(s.account, "LocalSystem");
    // Null here means that no description is stored. What tells this from a description the
    // manager would not give is unknownFields, which must be 0 at the end of this test.
    EXPECT_EQ(s.description, nullptr);
    EXPECT_EQ(listOf(s.arguments), std::vector<std::string>{});
    EXPECT_EQ(listOf(s.dependOnServices), std::vector<std::string>{});
    EXPECT_EQ(s.failureActionCount, 0u);
    EXPECT_EQ(s.failureActions, nullptr);
    EXPECT_EQ(s.rebootMessage, nullptr);
    // 180000 ms is three minutes, reported although the install set no timeout.
    EXPECT_EQ(s.preshutdownTimeoutMs, 180000u);
    EXPECT_FALSE(s.eventSource);
    EXPECT_EQ(listOf(s.environment), std::vector<std::string>{});
    EXPECT_EQ(s.securityDescriptor, "O:SYG:SY" + std::string(emulator::kDefaultDacl));
    EXPECT_EQ(s.unknownFields, 0u);
}

TEST_F(StoredConfiguration, ABufferTooSmallGetsTheSizeNeededAndNothingWritten) {
    emulator::setExecutablePath(kHostPath);
    CService::Configuration c;
    c.description = "Keeps time";
    c.arguments = kArguments;
    TestService service;
    ASSERT_EQ(service.install("svc", "Service", c), 0);
    unsigned long needed = 0;
    platform::SetLastError(ERROR_SUCCESS);
    // Asking for the size is itself a failed call: the result is -1 with
    // ERROR_INSUFFICIENT_BUFFER, and the size in needed is what makes it useful.
    EXPECT_EQ(CService::queryConfiguration("svc", nullptr, 0, &needed), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // A lower bound, not the exact size: it leaves out the terminators and the arrays of pointers
    // for the lists, hence the comparison with "at least".
    const std::string texts = std::string(kHostPath) + "--service" + "two words" + "Service" +
                              "LocalSystem" + "Keeps time" + "O:SYG:SY" + emulator::kDefaultDacl;
    EXPECT_GE(needed, sizeof(Stored) + texts.size());

    // One byte short, and the smallest sizes: nothing is written anywhere.
    constexpr unsigned char kUntouched = 0xA5;
    // Three places to fall short: the last byte of the texts, the room for any text once the
    // record fits, and the record itself.
    for (unsigned long size : {needed - 1, static_cast<unsigned long>(sizeof(Stored)), 1ul}) {
        // The real block is larger than the size told to the call, so a write past that size lands
        // in bytes the test can look at. With 8-byte words and 100 bytes needed, 100 / 8 + 2 gives
        // 14 words, or 112 bytes, leaving 12 to watch.
        std::vector<ULONG_PTR> words(needed / sizeof(ULONG_PTR) + 2);
        std::memset(words.data(), kUntouched, words.size() * sizeof(ULONG_PTR));
        // Starts at 0 so that a match with needed proves the failed call filled it in.
        unsigned long told = 0;
        platform::SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CService::queryConfiguration("svc", reinterpret_cast<Stored*>(words.data()), size,
                                               &told),
                  -1);
        EXPECT_EQ(platform::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(told, needed);
        const auto* bytes = reinterpret_cast<const unsigned char*>(words.data());
        for (std::size_t i = 0; i < words.size() * sizeof(ULONG_PTR); ++i) {
            ASSERT_EQ(bytes[i], kUntouched) << "byte " << i << " of a buffer of " << size;
        }
    }
    // The size told is enough, and nothing past it is written.
    std::vector<ULONG_PTR> words(needed / sizeof(ULONG_PTR) + 2);
    std::memset(words.data(), kUntouched, words.size() * sizeof(ULONG_PTR));
    // Also shows that the place for the size may be null when the caller already knows the buffer
    // is large enough.
    EXPECT_EQ(CService::queryConfiguration("svc", reinterpret_cast<Stored*>(words.data()), needed,
                                           nullptr),
              0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(words.data());
    for (std::size_t i = needed; i < words.size() * sizeof(ULONG_PTR); ++i) {
        ASSERT_EQ(bytes[i], kUntouched) << "byte " << i << " past the " << needed << " needed";
    }
    EXPECT_EQ(emulator::openHandles(), 0);
}

TEST_F(StoredConfiguration, RefusesABufferItCannotFillUnasked) {
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    const std::size_t before = emulator::calls().size();
    std::vector<ULONG_PTR> words(64);
    // One byte past an aligned address is odd, so it cannot suit a record that holds pointers.
    auto* misaligned = reinterpret_cast<Stored*>(reinterpret_cast<char*>(words.data()) + 1);
    unsigned long needed = 0;
    // A null buffer is accepted only with size 0, as the question for the size. With 100 bytes
    // claimed it is an invalid parameter, and so is a misaligned buffer, whatever its size.
    for (Stored* buffer : {static_cast<Stored*>(nullptr), misaligned}) {
        platform::SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CService::queryConfiguration("svc", buffer, 100, &needed), -1);
        EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(CService::queryConfiguration(nullptr, nullptr, 0, &needed), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
    // The arguments are judged before the manager is opened: a refused call leaves no trace in the
    // record of calls.
    EXPECT_EQ(callsSince(before), Calls{});
}

struct UnknownCase {
    const char* name;
    int nth;  // which QueryServiceConfig2A of a reading the manager does not know
    // Compared with the whole of unknownFields, so a row also fails if some other field is marked
    // along with its own.
    unsigned long bit;
};

// GoogleTest finds this by the argument's type and prints the row's name in its messages; without
// it the row would be shown as raw bytes.
void PrintTo(const UnknownCase& row, std::ostream* out) { *out << row.name; }

class UnknownFields : public EmulatedManager, public ::testing::WithParamInterface<UnknownCase> {};

// As Wine answers 124 for the levels it does not keep: the reading still
// succeeds, with that field marked and left 0, and the others as stored.
TEST_P(UnknownFields, AreMarkedAndLeftEmptyNotGivenADefault) {
    const UnknownCase& row = GetParam();
    // Each value set here differs from the 0, false or null of a field left empty, so a field that
    // was lost cannot look like one that was stored.
    CService::Configuration c;
    c.description = "Keeps time";
    c.delayedAutoStart = true;
    c.failureActions = kActions;
    c.failureActionCount = 2;
    c.resetPeriodSeconds = 60;
    c.rebootMessage = "Going down";
    c.failureActionsOnError = true;
    c.preshutdownTimeoutMs = 30000;
    c.serviceSidType = 1;
    const char* const privileges[] = {"SeBackupPrivilege", nullptr};
    c.requiredPrivileges = privileges;
    TestService service;
    ASSERT_EQ(service.install("svc", "Service", c), 0);
    // Filled by one direct call with ample room. readBack would read twice, and the refused query
    // could then fall in the sizing call instead of the one that fills the record.
    std::vector<ULONG_PTR> words(1024);
    // A reading asks for each level in turn, the failure actions twice: they
    // do not fit the first block.
    emulator::failOperationAt(Op::QueryServiceConfig2, row.nth, ERROR_INVALID_LEVEL);
    unsigned long needed = 0;
    ASSERT_EQ(CService::queryConfiguration("svc", reinterpret_cast<Stored*>(words.data()),
                                           words.size() * sizeof(ULONG_PTR), &needed),
              0);
    const Stored& s = *reinterpret_cast<const Stored*>(words.data());
    EXPECT_EQ(s.unknownFields, row.bit);
    // True for the fields this row leaves readable. In the FailureActions row it is false for that
    // bit alone, so the count and the reset period are expected to be 0 and the reboot message
    // null, while the description, say, must still be there.
    const auto known = [&](unsigned long bit) { return (row.bit & bit) == 0; };
    EXPECT_EQ(s.description != nullptr, known(Stored::kUnknownDescription));
    EXPECT_EQ(s.delayedAutoStart, known(Stored::kUnknownDelayedAutoStart));
    // The actions, their reset period and the reboot message come from one query, so a single bit
    // covers them and they go missing together. The flag for stops with errors has its own query
    // and its own bit.
    EXPECT_EQ(s.failureActionCount, known(Stored::kUnknownFailureActions) ? 2u : 0u);
    EXPECT_EQ(s.resetPeriodSeconds, known(Stored::kUnknownFailureActions) ? 60u : 0u);
    EXPECT_EQ(s.rebootMessage != nullptr, known(Stored::kUnknownFailureActions));
    EXPECT_EQ(s.failureActionsOnError, known(Stored::kUnknownFailureActionsOnError));
    EXPECT_EQ(s.preshutdownTimeoutMs, known(Stored::kUnknownPreshutdownTimeout) ? 30000u : 0u);
    EXPECT_EQ(s.serviceSidType, known(Stored::kUnknownServiceSidType) ? 1u : 0u);
    EXPECT_EQ(listOf(s.requiredPrivileges).size(),
              known(Stored::kUnknownRequiredPrivileges) ? 1u : 0u);
    EXPECT_EQ(emulator::openHandles(), 0);
}

// The numbers follow the order in which one reading asks: 1, 3, 2, 2, 4, 7, 5, 6 are the levels of
// its eight queries. Level 2 is asked at places 3 and 4, so the row after FailureActions is 5. The
// names become part of the test names, so they must be unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    StoredConfiguration, UnknownFields,
    ::testing::Values(UnknownCase{"Description", 1, Stored::kUnknownDescription},
                      UnknownCase{"DelayedAutoStart", 2, Stored::kUnknownDelayedAutoStart},
                      UnknownCase{"FailureActions", 3, Stored::kUnknownFailureActions},
                      UnknownCase{"ActionsOnStopsWithErrors", 5,
                                  Stored::kUnknownFailureActionsOnError},
                      UnknownCase{"PreshutdownTimeout", 6, Stored::kUnknownPreshutdownTimeout},
                      UnknownCase{"ServiceSidType", 7, Stored::kUnknownServiceSidType},
                      UnknownCase{"RequiredPrivileges", 8, Stored::kUnknownRequiredPrivileges}),
    [](const auto& info) { return std::string(info.param.name); });

// A manager without the call, or one that gives a descriptor without an
// owner (Wine's, the same empty DACL for every service): the descriptor is
// marked unknown and left null, the rest read as stored.
TEST_F(StoredConfiguration, ADescriptorTheManagerDoesNotKeepIsMarkedUnknown) {
    for (bool ownerless : {false, true}) {
        SCOPED_TRACE(ownerless ? "ownerless" : "no call");
        // The second pass needs the security query to work again and the name svc to be free, so
        // the first pass's failure and service must go before the next install.
        emulator::reset();
        CService::Configuration c;
        c.description = "Keeps time";
        TestService service;
        ASSERT_EQ(service.install("svc", "Service", c), 0);
        if (ownerless) {
            emulator::editService("svc", [](emulator::ServiceRecord& e) {
                e.owner = "";
                e.group = "";
                e.dacl = "D:";
            });
        } else {
            emulator::failOperation(Op::QueryServiceObjectSecurity, true,
                                    ERROR_CALL_NOT_IMPLEMENTED);
        }
        const ReadBack r = readBack();
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.stored().unknownFields, Stored::kUnknownSecurityDescriptor);
        EXPECT_EQ(r.stored().securityDescriptor, nullptr);
        EXPECT_STREQ(r.stored().description, "Keeps time");
        // Without the call there is no descriptor to turn into text. With one that lacks an owner,
        // the text is made in both readings of readBack, found unusable and freed, hence 2 and 2.
        EXPECT_EQ(emulator::callCount(Op::ConvertSecurityDescriptorToString), ownerless ? 2 : 0);
        EXPECT_EQ(emulator::callCount(Op::LocalFree), ownerless ? 2 : 0) << "each text freed";
        EXPECT_EQ(emulator::liveAllocations(), 2) << "the object's names only";
    }
}

// ERROR_INVALID_LEVEL and ERROR_CALL_NOT_IMPLEMENTED only mark a field as unknown, but a denied
// access does not: the whole reading returns -1, so a caller does not mistake missing rights for a
// manager that lacks the feature.
TEST_F(StoredConfiguration, AnyOtherRefusalFailsTheReadingWithItsCode) {
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    std::vector<ULONG_PTR> words(1024);
    for (Op op : {Op::QueryServiceConfig, Op::QueryServiceConfig2, Op::QueryServiceObjectSecurity,
                  Op::ConvertSecurityDescriptorToString, Op::RegOpenKeyEx}) {
        SCOPED_TRACE(emulator::nameOf(op));
        emulator::failOperationAt(op, 1, ERROR_ACCESS_DENIED);
        platform::SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CService::queryConfiguration("svc", reinterpret_cast<Stored*>(words.data()),
                                               words.size() * sizeof(ULONG_PTR), nullptr),
                  -1);
        // By now the reading has closed its handles and freed its blocks; that cleanup must not
        // replace the code of the call that failed.
        EXPECT_EQ(platform::GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(emulator::openHandles(), 0);
        EXPECT_EQ(emulator::liveAllocations(), 2) << "the object's names, no block of the reading";
        // Lifts this operation's failure, so the next pass meets only its own.
        emulator::failOperation(op, false);
    }
}

// A multi-string value as the registry keeps it, in UTF-16.
std::vector<BYTE> multiString(const std::vector<std::string>& entries) {
    std::vector<BYTE> bytes;
    for (const std::string& entry : entries) {
        for (char letter : entry) {
            bytes.push_back(static_cast<BYTE>(letter));
            bytes.push_back(0);
        }
        bytes.push_back(0);
        bytes.push_back(0);
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Wine's QueryServiceConfig gives no dependencies; the registry has them.
TEST_F(StoredConfiguration, DependenciesTheManagerDoesNotGiveAreReadFromItsKey) {
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    emulator::queryWithoutDependencies();
    emulator::setRegistryValue(kServiceKey, "DependOnService", REG_MULTI_SZ,
                               multiString({"database", "cache"}));
    emulator::setRegistryValue(kServiceKey, "DependOnGroup", REG_MULTI_SZ,
                               multiString({"network"}));
    const ReadBack r = readBack();
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(listOf(r.stored().dependOnServices), (std::vector<std::string>{"database", "cache"}));
    EXPECT_EQ(listOf(r.stored().dependOnGroups), std::vector<std::string>{"network"});
    expectWithin(r);
    const Calls calls = emulator::calls();
    // The key must be opened with the right to query values and no more, even when the
    // dependencies come from it.
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "RegOpenKeyExA(HKLM\\" + std::string(kServiceKey) + ", 0x00000001)"),
              calls.end());
    EXPECT_EQ(emulator::openHandles(), 0);
}

TEST_F(StoredConfiguration, NoValuesAndNoKeyAreNoDependenciesAndNoEnvironment) {
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    emulator::queryWithoutDependencies();
    ReadBack r = readBack();
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(listOf(r.stored().dependOnServices), std::vector<std::string>{});
    EXPECT_EQ(listOf(r.stored().dependOnGroups), std::vector<std::string>{});
    // The values are DependOnService, DependOnGroup and Environment; readBack reads twice, so 3 *
    // 2 = 6, although none of them exists.
    EXPECT_EQ(emulator::callCount(Op::RegQueryValueEx), 6) << "three values, each reading";
    // A key that is not there has no values either.
    emulator::failOperation(Op::RegOpenKeyEx, true, ERROR_FILE_NOT_FOUND);
    // Assigning from the returned object moves its block, so the pointers in the new record stay
    // good.
    r = readBack();
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(listOf(r.stored().environment), std::vector<std::string>{});
    // Still 6: with no key open, no value is asked for.
    EXPECT_EQ(emulator::callCount(Op::RegQueryValueEx), 6);
}

TEST_F(StoredConfiguration, ALongValueIsReadWhole) {
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    emulator::queryWithoutDependencies();
    // In UTF-16 with its terminators this is (300 + 2) * 2 = 604 bytes; a reading that settled for
    // a shorter block would return a cut name or none.
    const std::string longName(300, 'd');
    emulator::setRegistryValue(kServiceKey, "DependOnService", REG_MULTI_SZ,
                               multiString({longName}));
    const ReadBack r = readBack();
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(listOf(r.stored().dependOnServices), std::vector<std::string>{longName});
}

struct CommandLineCase {
    const char* name;
    std::string line;  // as the manager keeps it
    std::string executable;
    std::vector<std::string> arguments;
};

void PrintTo(const CommandLineCase& row, std::ostream* out) { *out << row.name; }

// In "a""b" the doubled quote inside a group stands for one quote and the group goes on, giving
// a"b. In a\"b the backslash makes the quote a letter, while in "\\" the pair becomes one
// backslash and the quote after it closes the group. Backslashes not followed by a quote stay as
// they are. A group left open runs to the end of the line, and blanks or tabs at the end add no
// empty argument.
const CommandLineCase kCommandLines[] = {
    // As Windows' own services are registered: no quotes.
    {"UnquotedProgram",
     "C:\\Windows\\svchost.exe -k netsvcs",
     "C:\\Windows\\svchost.exe",
     {"-k", "netsvcs"}},
    {"UnquotedProgramAlone", "C:\\a.exe", "C:\\a.exe", {}},
    {"TabsBetweenArguments",
     "\"C:\\a b\\x.exe\"\targ\t\t\"b c\"\t",
     "C:\\a b\\x.exe",
     {"arg", "b c"}},
    {"TwoQuotesInAGroupAreOne", "\"x.exe\" \"a\"\"b\" c", "x.exe", {"a\"b", "c"}},
    {"AnEscapedQuote", "\"x.exe\" a\\\"b \"\\\\\"", "x.exe", {"a\"b", "\\"}},
    {"BackslashesNotBeforeAQuote", "\"x.exe\" a\\\\b\\", "x.exe", {"a\\\\b\\"}},
    {"AnUnclosedQuote", "\"C:\\no end", "C:\\no end", {}},
    {"AnUnclosedGroup", "\"x.exe\" \"open group", "x.exe", {"open group"}},
};

class CommandLines : public EmulatedManager,
                     public ::testing::WithParamInterface<CommandLineCase> {};

// Lines another installer wrote: split as the program's C runtime splits them.
TEST_P(CommandLines, AreSplitBackAsTheHostsMainReadsThem) {
    const CommandLineCase& row = GetParam();
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    // Replaces the line the install wrote, so the split is tried on text that the install's own
    // quoting had no part in.
    emulator::editService("svc", [&](emulator::ServiceRecord& e) { e.binaryPathName = row.line; });
    const ReadBack r = readBack();
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.stored().executable, row.executable);
    EXPECT_EQ(listOf(r.stored().arguments), row.arguments);
    expectWithin(r);
}

INSTANTIATE_TEST_SUITE_P(StoredConfiguration, CommandLines, ::testing::ValuesIn(kCommandLines),
                         [](const auto& info) { return std::string(info.param.name); });

// A manager (or registry) that says "too small" without asking for more is
// not asked again for good: the reading fails with what it said.
TEST_F(StoredConfiguration, TooSmallWithoutALargerSizeIsAFailure) {
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    struct Case {
        Op op;
        DWORD code;
    };
    // The manager's queries and the registry say "too small" with different codes, so both are
    // tried. Each must come back unchanged as the reading's error, with handles and blocks
    // released.
    for (const Case& row : {Case{Op::QueryServiceConfig, ERROR_INSUFFICIENT_BUFFER},
                            Case{Op::QueryServiceConfig2, ERROR_INSUFFICIENT_BUFFER},
                            Case{Op::QueryServiceObjectSecurity, ERROR_INSUFFICIENT_BUFFER},
                            Case{Op::RegQueryValueEx, ERROR_MORE_DATA}}) {
        SCOPED_TRACE(emulator::nameOf(row.op));
        emulator::failOperationAt(row.op, 1, row.code);
        unsigned long needed = 0;
        EXPECT_EQ(CService::queryConfiguration("svc", nullptr, 0, &needed), -1);
        EXPECT_EQ(platform::GetLastError(), row.code);
        EXPECT_EQ(emulator::openHandles(), 0);
        EXPECT_EQ(emulator::liveAllocations(), 2) << "the object's names, no block of the reading";
    }
}

TEST_F(StoredConfiguration, ANameNotInstalledIsTold) {
    // An arbitrary value that must survive: for a name that is not installed there is no size to
    // tell, so the caller's variable is left alone. The error code is what separates this -1 from
    // the one that answers a question for the size.
    unsigned long needed = 7;
    EXPECT_EQ(CService::queryConfiguration("absent", nullptr, 0, &needed), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(needed, 7u) << "nothing to tell";
    EXPECT_EQ(emulator::openHandles(), 0);
}

}  // namespace
