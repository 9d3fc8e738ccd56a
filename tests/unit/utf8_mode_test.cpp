// The UTF-8 mode: every string the host gives reaches the W calls whole, in
// Cyrillic, CJK and beyond the Basic Multilingual Plane; what the system
// gives back comes as UTF-8; text that is not UTF-8 is refused before the
// system is asked anything; and without the mode the same members make the
// A calls they always made.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;
using Calls = std::vector<std::string>;

// Names no 8-bit code page holds together.
const char kName[] = "служба-日本-\xF0\x9F\x98\x80";
const char kDisplay[] = "Служба времени 時計 \xF0\x9F\x95\x92";
const char kDescription[] = "Хранит время; 時間を保つ \xF0\x9F\x98\x80";
// The first two characters are the ".\" that marks a local account, so kAccount + 2 is the bare
// name. The logon right tests rely on that offset, so a change of prefix here must be followed
// there.
const char kAccount[] = ".\\оператор";
const char kPassword[] = "пароль-秘密";
// Each list ends in a null pointer, which is where listOf stops. An entry added here belongs
// before it.
const char* const kServices[] = {"база-данных", "キャッシュ", nullptr};
const char* const kGroups[] = {"сеть-\xF0\x9F\x8C\x90", nullptr};
const char* const kArguments[] = {"--режим", "два слова 二", nullptr};
const char kEventText[] = "Запуск: 開始 \xF0\x9F\x9A\x80";
// A byte no UTF-8 text has: Latin-1's é.
const char kNotUtf8[] = "caf\xE9";
const char kRebootMessage[] = "Перезагрузка: 再起動 \xF0\x9F\x94\x84";
const char kCommand[] = "C:\\Сервис\\восстановить.exe 修復";
const char kProgram[] = "C:\\Программы\\другой.exe";
const char* const kVariables[] = {"ПУТЬ=C:\\данные\\日本", "ЗНАК=\xF0\x9F\x98\x80", nullptr};
const char* const kPrivileges[] = {"SeПривилегия", "Se特権\xF0\x9F\x94\x91", nullptr};
// A single action that runs a command. The records and calls that use it pass a count of 1, which
// has to grow with the array.
const SC_ACTION kRunCommand[] = {{SC_ACTION_RUN_COMMAND, 1000}};

// Turns the mode on for the length of one test. The mode is set through a static member, so it
// belongs to the process and not to an object, and would carry over into the next test if it were
// left on.
class Utf8Mode : public EmulatedManager {
protected:
    void SetUp() override {
        EmulatedManager::SetUp();
        CService::setUtf8Mode(true);
    }
    void TearDown() override {
        // Switched off before the base class makes its checks, so the next test starts in the
        // default mode. TearDown runs after a failed assertion too, so a test of this fixture may
        // return early without restoring the mode itself.
        CService::setUtf8Mode(false);
        EmulatedManager::TearDown();
    }
};

CService::Configuration everyText() {
    // The fields point at the constants above and own nothing, so the record can be returned and
    // copied freely. Fields not named here keep the defaults of Configuration.
    CService::Configuration c;
    c.account = kAccount;
    c.password = kPassword;
    c.description = kDescription;
    c.dependOnServices = kServices;
    c.dependOnGroups = kGroups;
    c.arguments = kArguments;
    return c;
}

// With every field of the later records that holds text.
CService::Configuration everyLaterText() {
    // Builds on everyText, so a text added there is carried by these tests as well. The action and
    // its count have no text of their own but go with the failure command.
    CService::Configuration c = everyText();
    c.executable = kProgram;
    c.failureActions = kRunCommand;
    c.failureActionCount = 1;
    c.rebootMessage = kRebootMessage;
    c.failureCommand = kCommand;
    c.environment = kVariables;
    c.requiredPrivileges = kPrivileges;
    return c;
}

// The UTF-16LE bytes of a double-NUL list of UTF-16 entries.
std::vector<BYTE> utf16Bytes(const std::u16string& list) {
    std::vector<BYTE> bytes;
    for (const char16_t unit : list) {
        // Low byte first: П is U+041F and becomes 1F 04. A character beyond the Basic Multilingual
        // Plane is already two units in the string, so it gives four bytes with no special case.
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

// The length is given because the list has NULs inside it, where a constructor taking just the
// pointer would stop. It counts 17 units for the first variable and its NUL as 1, then 7 for the
// second, whose emoji takes two, and 2 for its NUL and the one that ends the list: 27. Change a
// variable and this number changes with it.
const std::u16string kVariablesUtf16(u"ПУТЬ=C:\\данные\\日本\0ЗНАК=\U0001F600\0\0", 27);

bool anyCallStartsWith(const Calls& calls, const std::string& prefix) {
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
        // Compares no more than the prefix's length, and a call shorter than the prefix does not
        // match. A prefix that ends in "A(" or "W(" tells the two forms apart, and also keeps
        // ChangeServiceConfig from matching ChangeServiceConfig2.
        return call.compare(0, prefix.size(), prefix) == 0;
    });
}

// A buffer aligned for the stored configuration, read back whole.
struct ReadBack {
    // Whole words rather than bytes, because stored() reads the start of this storage as a
    // structure and a vector of bytes promises no such alignment.
    std::vector<ULONG_PTR> words;
    // Neither the 0 of success nor the -1 of failure, so a result that was never assigned cannot
    // pass for one of them.
    int result = -2;
    unsigned long needed = 0;
    const CService::StoredConfiguration& stored() const {
        return *reinterpret_cast<const CService::StoredConfiguration*>(words.data());
    }
};

ReadBack readBackOf(const char* name) {
    ReadBack r;
    // The first call gives no buffer and is made just for the size. Its result is not kept: if it
    // fails and leaves needed at 0, the second call's result is what the test sees.
    CService::queryConfiguration(name, nullptr, 0, &r.needed);
    // Rounds up to whole words, with one to spare when the size already divides evenly: with
    // 8-byte words, 100 bytes give 13 words, or 104 bytes. The call below is still told the exact
    // size and not the rounded one, so a size reported too small is not hidden by the rounding.
    r.words.resize(r.needed / sizeof(ULONG_PTR) + 1);
    r.result = CService::queryConfiguration(
        name, reinterpret_cast<CService::StoredConfiguration*>(r.words.data()), r.needed,
        &r.needed);
    // The vector's storage stays where it is when r is returned, so pointers in the record that
    // lead into the buffer still hold. A copy of a ReadBack would have its own storage, with those
    // pointers still leading into the first.
    return r;
}

std::vector<std::string> listOf(const char* const* list) {
    std::vector<std::string> entries;
    // A null list and a list with no entries both come out empty, so the two compare equal.
    // Copying into strings makes the comparison one of text and not of addresses.
    for (; list != nullptr && *list != nullptr; ++list) {
        entries.emplace_back(*list);
    }
    return entries;
}

TEST_F(Utf8Mode, TheInstallRecordsStringsReachTheManagerWhole) {
    // Set before the install, because with no executable in the configuration the command line is
    // built from the path of the running module.
    emulator::setExecutablePath("C:\\Программы\\host.exe");
    TestService service;
    ASSERT_EQ(service.install(kName, kDisplay, everyText()), 0);
    const auto record = emulator::findService(kName);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->displayName, kDisplay);
    // The path is quoted, and so is the argument that has a space in it, while the one without a
    // space goes as it is.
    EXPECT_EQ(record->binaryPathName, "\"C:\\Программы\\host.exe\" --режим \"два слова 二\"");
    EXPECT_EQ(record->account, kAccount);
    // Compared as an optional, so a password that was never set would not pass for an empty one.
    // The description and the dependencies are compared the same way.
    EXPECT_EQ(record->password, std::optional<std::string>(kPassword));
    EXPECT_EQ(record->description, std::optional<std::string>(kDescription));
    // Services and groups share one list in the manager, services first, and a leading + marks a
    // group.
    EXPECT_EQ(record->dependencies, (std::optional<std::vector<std::string>>(
                                        {"база-данных", "キャッシュ", "+сеть-\xF0\x9F\x8C\x90"})));
    EXPECT_EQ(storedName(service), kName);
    const Calls calls = emulator::calls();
    // The whole sequence is compared, so an extra call or a changed order fails the test. The
    // service is created first, then given its account, password and dependencies, then its
    // description, and its handle is closed before the manager's. The manager is opened through
    // the A call in this mode too, and the record of the calls has the word password in place of
    // its text.
    EXPECT_EQ(
        calls,
        (Calls{"OpenSCManagerA(0x00000002)", "GetModuleFileNameW",
               std::string("CreateServiceW(") + kName + ")",
               std::string("ChangeServiceConfigW(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, ") + kAccount +
                   ", password, depends=база-данных|キャッシュ|+сеть-" + "\xF0\x9F\x8C\x90)",
               "ChangeServiceConfig2W(1)", "CloseServiceHandle(service)",
               "CloseServiceHandle(manager)"}));
    // Text that went through the code page on its way could still look right here, as the emulated
    // code page is UTF-8. The count of conversions is what shows that none took place.
    EXPECT_EQ(emulator::callCount(emulator::Op::AnsiToWide), 0) << "no ANSI conversion";
    EXPECT_EQ(service.uninstall(), 0);
}

// The configuring members and the later install fields: every text reaches
// the manager (and the service's key) whole through the W calls.
TEST_F(Utf8Mode, TheLaterConfigurationsTextsReachTheManagerWhole) {
    TestService service;
    ASSERT_EQ(service.install(kName, kDisplay, everyLaterText()), 0);
    // Checks everything the install and the setters write, and runs after each of them. The
    // display name is a parameter because it is the one text that differs. A failed ASSERT in here
    // leaves the lambda and not the test, so the steps after it still run.
    const auto expectWhole = [&](const char* display) {
        const auto record = emulator::findService(kName);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->displayName, display);
        // With an executable in the configuration, its path takes the place of the running
        // module's, with the same quoting and the same arguments after it.
        EXPECT_EQ(record->binaryPathName,
                  std::string("\"") + kProgram + "\" --режим \"два слова 二\"");
        EXPECT_EQ(record->rebootMessage, std::optional<std::string>(kRebootMessage));
        EXPECT_EQ(record->failureCommand, std::optional<std::string>(kCommand));
        EXPECT_EQ(record->requiredPrivileges,
                  (std::optional<std::vector<std::string>>({kPrivileges[0], kPrivileges[1]})));
        // The environment is not part of the manager's record. It is a value in the service's
        // registry key, which is why it is looked up there and compared as raw bytes.
        const auto key =
            emulator::registryKey(std::string("SYSTEM\\CurrentControlSet\\Services\\") + kName);
        ASSERT_TRUE(key);
        // Asserted before the read below, since at() throws when the value is missing.
        ASSERT_EQ(key->count("Environment"), 1u);
        EXPECT_EQ(key->at("Environment").data, utf16Bytes(kVariablesUtf16));
    };
    expectWhole(kDisplay);
    const char kOtherDisplay[] = "Другое имя 別名 \xF0\x9F\x8E\x89";
    // Marks where the install's calls end, so that what is checked below was made by the setters.
    const std::size_t before = emulator::calls().size();
    // These setters are given the texts the install had, so the same check serves again with just
    // the display name changed.
    ASSERT_EQ(CService::setFailureActions(kName, kRunCommand, 1, 60, kRebootMessage, kCommand), 0);
    ASSERT_EQ(CService::setRequiredPrivileges(kName, kPrivileges), 0);
    ASSERT_EQ(CService::setEnvironment(kName, kVariables), 0);
    ASSERT_EQ(CService::setExecutable(kName, kProgram, kArguments), 0);
    ASSERT_EQ(CService::setDisplayName(kName, kOtherDisplay), 0);
    expectWhole(kOtherDisplay);
    const Calls calls = callsSince(before);
    EXPECT_TRUE(anyCallStartsWith(calls, std::string("RegOpenKeyExW(HKLM\\")));
    // The two nulls stand where the install's call had the account and the password: changing the
    // display name passes neither of them.
    EXPECT_TRUE(anyCallStartsWith(calls, std::string("ChangeServiceConfigW(0xFFFFFFFF, "
                                                     "0xFFFFFFFF, 0xFFFFFFFF, <null>, <null>, "
                                                     "display=") +
                                             kOtherDisplay));
    // The A forms are looked for as well, because a member that made both calls would still
    // satisfy the checks above.
    EXPECT_FALSE(anyCallStartsWith(calls, "ChangeServiceConfig2A("));
    EXPECT_FALSE(anyCallStartsWith(calls, "RegOpenKeyExA("));
    EXPECT_EQ(emulator::callCount(emulator::Op::AnsiToWide), 0) << "no ANSI conversion";
    EXPECT_EQ(service.uninstall(), 0);
}

// The read-back through the W queries: every text whole in UTF-8, and the
// size needed counted in UTF-8 bytes (the emulated code page is UTF-8, so
// the default mode's A queries give the same bytes and the same size).
TEST_F(Utf8Mode, TheReadBackGivesEveryTextWholeAndCountsItsUtf8) {
    TestService service;
    ASSERT_EQ(service.install(kName, kDisplay, everyLaterText()), 0);
    // Taken after the install, so the calls checked below are those of the size query and the read
    // that readBackOf makes.
    const std::size_t before = emulator::calls().size();
    const ReadBack r = readBackOf(kName);
    ASSERT_EQ(r.result, 0);
    const CService::StoredConfiguration& s = r.stored();
    EXPECT_STREQ(s.executable, kProgram);
    // Lists are compared entry by entry through listOf, as the read-back has its own pointers and
    // not those of the constants.
    EXPECT_EQ(listOf(s.arguments), listOf(kArguments));
    EXPECT_STREQ(s.displayName, kDisplay);
    EXPECT_STREQ(s.account, kAccount);
    EXPECT_STREQ(s.description, kDescription);
    EXPECT_EQ(listOf(s.dependOnServices), listOf(kServices));
    EXPECT_EQ(listOf(s.dependOnGroups), listOf(kGroups));
    EXPECT_STREQ(s.rebootMessage, kRebootMessage);
    EXPECT_STREQ(s.failureCommand, kCommand);
    EXPECT_EQ(listOf(s.environment), listOf(kVariables));
    EXPECT_EQ(listOf(s.requiredPrivileges), listOf(kPrivileges));
    const Calls calls = callsSince(before);
    EXPECT_TRUE(anyCallStartsWith(calls, "QueryServiceConfigW"));
    EXPECT_FALSE(anyCallStartsWith(calls, "QueryServiceConfigA"));
    EXPECT_FALSE(anyCallStartsWith(calls, "QueryServiceConfig2A("));
    EXPECT_FALSE(anyCallStartsWith(calls, "RegQueryValueExA("));

    // The same service is read once more in the default mode, to compare the sizes. The mode goes
    // back on before the result is checked, because the rest of the test depends on it.
    CService::setUtf8Mode(false);
    const ReadBack ansi = readBackOf(kName);
    CService::setUtf8Mode(true);
    ASSERT_EQ(ansi.result, 0);
    EXPECT_EQ(r.needed, ansi.needed);
    // One byte short: the size again and nothing written; the size told:
    // nothing past it written.
    constexpr unsigned char kUntouched = 0xA5;
    // The two sizes on either side of the limit: one byte short must fail with -1, and the exact
    // size must succeed with 0. Both must report the same size needed.
    for (unsigned long size : {r.needed - 1, r.needed}) {
        // Leaves more than one whole word after the needed size for an overrun to land in. With
        // 8-byte words, 100 bytes needed give 14 words, or 112 bytes, so the last 12 must keep the
        // pattern.
        std::vector<ULONG_PTR> words(r.needed / sizeof(ULONG_PTR) + 2);
        std::memset(words.data(), kUntouched, words.size() * sizeof(ULONG_PTR));
        // Starts at 0, so the size compared below can only have come from this call and not from
        // the reads before it.
        unsigned long told = 0;
        EXPECT_EQ(
            CService::queryConfiguration(
                kName, reinterpret_cast<CService::StoredConfiguration*>(words.data()), size, &told),
            size == r.needed ? 0 : -1);
        EXPECT_EQ(told, r.needed);
        const auto* bytes = reinterpret_cast<const unsigned char*>(words.data());
        // When the call succeeds, just the bytes past the size are checked. When it is refused,
        // the check starts at byte 0, since a refused call may write nothing at all.
        for (std::size_t i = size == r.needed ? size : 0; i < words.size() * sizeof(ULONG_PTR);
             ++i) {
            // An ASSERT, so that an overrun is reported at its first byte and not once for each
            // byte after it.
            ASSERT_EQ(bytes[i], kUntouched) << "byte " << i << " of a buffer of " << size;
        }
    }
    // The two blocks are the name and the display name that the installed object keeps. Anything
    // above that would be a temporary of the queries that was not freed.
    EXPECT_EQ(emulator::liveAllocations(), 2) << "the object's names only";
    EXPECT_EQ(service.uninstall(), 0);
}

// The body reads its start parameters in UTF-8, whole, from the wide service
// main; the dispatcher and the handler get the name in UTF-16.
TEST_F(Utf8Mode, TheLogonRightsAccountIsLookedUpWhole) {
    // The account is added under its bare name, without the ".\" that the configuration carries.
    // The right must end up on that name, which shows that the prefix was taken off before the
    // lookup.
    emulator::addAccount(kAccount + 2);
    CService::Configuration c;
    c.account = kAccount;
    c.grantLogonRight = 1;
    TestService service;
    ASSERT_EQ(service.install(kName, kDisplay, c), 0);
    EXPECT_EQ(emulator::accountRights(kAccount + 2),
              std::vector<std::string>{"SeServiceLogonRight"});
    EXPECT_TRUE(anyCallStartsWith(emulator::calls(),
                                  std::string("LookupAccountNameW(") + (kAccount + 2) + ")"));
}

TEST_F(Utf8Mode, TheRunGetsItsNameAndStartParametersThroughTheWideCalls) {
    std::vector<std::string> seen;
    TestService service;
    // The body returns by itself, so the run ends and start() returns with no stop from the test.
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    // Runs on the service thread. The parameters are copied into strings there, so nothing read
    // after the run depends on how long the library keeps its own copies.
    service.onInit([&](TestService& s) {
        for (unsigned long i = 0; i < s.startArgumentCount(); ++i) {
            seen.emplace_back(s.startArgument(i));
        }
    });
    ASSERT_EQ(service.install(kName, kDisplay), 0);
    const char* given[] = {"параметр", "引数 \xF0\x9F\x98\x80"};
    // Leaves the install's calls out, so that the three calls that start the service are the first
    // in what callsSince returns.
    const std::size_t before = emulator::calls().size();
    ASSERT_EQ(CService::StartServiceA(kName, 2, given), 0);
    HostThread dispatcher(service);
    EXPECT_EQ(dispatcher.join(), 0);
    // The service thread fills seen, so it has to be finished before the comparison below reads
    // it. Joining the dispatcher alone does not say that it is.
    emulator::joinServiceThread();
    // Entry 0 is the service's name and the given parameters follow, so two given make three seen.
    EXPECT_EQ(seen, (std::vector<std::string>{kName, "параметр", "引数 \xF0\x9F\x98\x80"}));
    const Calls calls = callsSince(before);
    // Just the first three calls have a fixed place, since they were made before the host thread
    // existed. Those of the run are looked for by prefix instead, wherever they fall.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (Calls{"OpenSCManagerA(0x40000000)",
                     std::string("OpenServiceW(") + kName + ", 0x400F01FF)", "StartServiceW(2)"}));
    EXPECT_TRUE(anyCallStartsWith(calls, std::string("StartServiceCtrlDispatcherW(") + kName));
    EXPECT_TRUE(anyCallStartsWith(calls, std::string("RegisterServiceCtrlHandlerExW(") + kName));
    EXPECT_FALSE(anyCallStartsWith(calls, "StartServiceCtrlDispatcherA"));
    EXPECT_EQ(service.uninstall(), 0);
}

// Another program may start the service with UTF-16 that is not whole: a
// surrogate without its partner reaches the body as U+FFFD.
TEST_F(Utf8Mode, AnUnpairedSurrogateInAStartParameterComesAsTheReplacementCharacter) {
    std::vector<std::string> seen;
    TestService service;
    service.setRunMode(TestService::RunMode::ReturnAtOnce);
    // Index 1 is the first parameter after the service's name.
    service.onInit([&](TestService& s) { seen.emplace_back(s.startArgument(1)); });
    service.setName("lone");
    // The emulated manager's own text holds the surrogate as its three bytes.
    emulator::launchAs("lone", {"a\xED\xA0\x80z"});
    HostThread dispatcher(service);
    EXPECT_EQ(dispatcher.join(), 0);
    emulator::joinServiceThread();
    // ED A0 80 is the three-byte form of U+D800, and EF BF BD is U+FFFD. The letters on both sides
    // must survive, so just the surrogate is replaced and the text around it is neither dropped
    // nor cut short.
    EXPECT_EQ(seen, std::vector<std::string>{"a\xEF\xBF\xBDz"});
}

TEST_F(Utf8Mode, TheEventLogTakesTheNameAndTheTextWhole) {
    // The source's key is named after the service, so the name has to be whole here too, or the
    // check after registering would not find it.
    const std::string key =
        std::string("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + kName;
    ASSERT_EQ(CService::registerEventSource(kName), 0);
    EXPECT_TRUE(emulator::registryKey(key));
    TestService service;
    // The object is never installed: logEvent needs just its name, which becomes the source of the
    // event.
    service.setName(kName);
    ASSERT_EQ(service.logEvent(EVENTLOG_WARNING_TYPE, kEventText), 0);
    // Asserted before the entry is read, since indexing an empty vector is undefined.
    ASSERT_EQ(emulator::events().size(), 1u);
    EXPECT_EQ(emulator::events()[0].source, kName);
    EXPECT_EQ(emulator::events()[0].strings, std::vector<std::string>{kEventText});
    ASSERT_EQ(CService::removeEventSource(kName), 0);
    EXPECT_FALSE(emulator::registryKey(key));
    const Calls calls = emulator::calls();
    // The 2 in ReportEventW(2 is the warning type passed to logEvent above, so this prefix checks
    // the type along with the form of the call.
    for (const char* call : {"RegCreateKeyExW(HKLM\\", "RegisterEventSourceW(", "ReportEventW(2",
                             "RegDeleteKeyW(HKLM\\"}) {
        EXPECT_TRUE(anyCallStartsWith(calls, call)) << call;
    }
}

// Each member that takes text, given text that is not UTF-8 in any of its
// strings: refused with 1113 before any call, and the object's name as it was.
struct Refusal {
    // Becomes part of the test's name, so it must be unique in the table and hold nothing but
    // letters, digits and underscores.
    const char* name;
    // Gets the object that the test has already named. Cases for static members ignore it.
    std::function<int(TestService&)> member;
};

// Starts from a record whose texts are all valid and changes one field. A refusal can then come
// from that field alone, which would not be so if two were wrong.
CService::Configuration withField(std::function<void(CService::Configuration&)> set) {
    CService::Configuration c = everyText();
    set(c);
    return c;
}

// The bad entry comes second, so a check that looked no further than the first entry of a list
// would let it through.
const char* const kBadList[] = {"fine", kNotUtf8, nullptr};
// The name and the start of the value are plain ASCII and the bad byte is the last one, so the
// entry has to be checked to its end.
const char* const kBadVariables[] = {"A=fine", "B=caf\xE9", nullptr};

// The same as withField, but from the fuller record, for the fields that everyText leaves unset.
CService::Configuration withLaterField(std::function<void(CService::Configuration&)> set) {
    CService::Configuration c = everyLaterText();
    set(c);
    return c;
}

// One row for each text a member takes, with the other texts valid or null. A member that gains a
// text parameter needs a row here, as the test has no other way to know of it.
const Refusal kRefusals[] = {
    {"InstallName", [](TestService& s) { return s.install(kNotUtf8, kDisplay); }},
    {"InstallDisplayName", [](TestService& s) { return s.install(kName, kNotUtf8); }},
    {"InstallAccount",
     [](TestService& s) {
         return s.install(kName, kDisplay, withField([](auto& c) { c.account = kNotUtf8; }));
     }},
    {"InstallPassword",
     [](TestService& s) {
         return s.install(kName, kDisplay, withField([](auto& c) { c.password = kNotUtf8; }));
     }},
    {"InstallDescription",
     [](TestService& s) {
         return s.install(kName, kDisplay, withField([](auto& c) { c.description = kNotUtf8; }));
     }},
    {"InstallDependency",
     [](TestService& s) {
         return s.install(kName, kDisplay,
                          withField([](auto& c) { c.dependOnServices = kBadList; }));
     }},
    {"InstallGroup",
     [](TestService& s) {
         return s.install(kName, kDisplay, withField([](auto& c) { c.dependOnGroups = kBadList; }));
     }},
    {"InstallArgument",
     [](TestService& s) {
         return s.install(kName, kDisplay, withField([](auto& c) { c.arguments = kBadList; }));
     }},
    {"InstallExecutable",
     [](TestService& s) {
         return s.install(kName, kDisplay,
                          withLaterField([](auto& c) { c.executable = kNotUtf8; }));
     }},
    {"InstallRebootMessage",
     [](TestService& s) {
         return s.install(kName, kDisplay,
                          withLaterField([](auto& c) { c.rebootMessage = kNotUtf8; }));
     }},
    {"InstallFailureCommand",
     [](TestService& s) {
         return s.install(kName, kDisplay,
                          withLaterField([](auto& c) { c.failureCommand = kNotUtf8; }));
     }},
    {"InstallEnvironment",
     [](TestService& s) {
         return s.install(kName, kDisplay,
                          withLaterField([](auto& c) { c.environment = kBadVariables; }));
     }},
    {"InstallPrivilege",
     [](TestService& s) {
         return s.install(kName, kDisplay,
                          withLaterField([](auto& c) { c.requiredPrivileges = kBadList; }));
     }},
    {"StartByName", [](TestService& s) { return s.StartServiceA(kNotUtf8); }},
    {"StartParameter",
     [](TestService&) {
         // The first parameter is valid, so the refusal has to come from the second.
         const char* given[] = {"ok", kNotUtf8};
         return CService::StartServiceA(kName, 2, given);
     }},
    {"StopByName", [](TestService& s) { return s.StopService(kNotUtf8); }},
    {"SetDescriptionName", [](TestService&) { return CService::setDescription(kNotUtf8, "x"); }},
    {"SetDescriptionText", [](TestService&) { return CService::setDescription(kName, kNotUtf8); }},
    {"SetStartTypeName",
     [](TestService&) { return CService::setStartType(kNotUtf8, SERVICE_DEMAND_START); }},
    {"SetAccount", [](TestService&) { return CService::setAccount(kName, kNotUtf8, nullptr); }},
    {"SetPassword", [](TestService&) { return CService::setAccount(kName, kAccount, kNotUtf8); }},
    {"SetDisplayName", [](TestService&) { return CService::setDisplayName(kName, kNotUtf8); }},
    {"SetRebootMessage",
     [](TestService&) {
         // The failure command is null here and the reboot message is null in the next case, so
         // each row has a single text that can be refused.
         return CService::setFailureActions(kName, kRunCommand, 1, 60, kNotUtf8, nullptr);
     }},
    {"SetFailureCommand",
     [](TestService&) {
         return CService::setFailureActions(kName, kRunCommand, 1, 60, nullptr, kNotUtf8);
     }},
    {"SetExecutable",
     [](TestService&) { return CService::setExecutable(kName, kNotUtf8, nullptr); }},
    {"SetExecutableArgument",
     [](TestService&) { return CService::setExecutable(kName, kProgram, kBadList); }},
    {"SetEnvironment", [](TestService&) { return CService::setEnvironment(kName, kBadVariables); }},
    {"SetRequiredPrivileges",
     [](TestService&) { return CService::setRequiredPrivileges(kName, kBadList); }},
    {"GrantLogonRight", [](TestService&) { return CService::grantLogonRight(kNotUtf8); }},
    {"SetDependency",
     [](TestService&) { return CService::setDependencies(kName, kBadList, nullptr); }},
    {"SetGroup", [](TestService&) { return CService::setDependencies(kName, nullptr, kBadList); }},
    {"QueryStatus",
     [](TestService&) {
         SERVICE_STATUS_PROCESS status;
         return CService::queryStatus(kNotUtf8, status);
     }},
    {"WaitForState",
     [](TestService&) { return CService::waitForState(kNotUtf8, SERVICE_RUNNING, 0); }},
    {"SetSecurityDescriptorName",
     [](TestService&) { return CService::setSecurityDescriptor(kNotUtf8, "D:"); }},
    {"SetSecurityDescriptorText",
     [](TestService&) { return CService::setSecurityDescriptor(kName, kNotUtf8); }},
    {"InstallSecurityDescriptor",
     [](TestService& s) {
         return s.install(kName, kDisplay,
                          withField([](auto& c) { c.securityDescriptor = kNotUtf8; }));
     }},
    {"RegisterEventSource", [](TestService&) { return CService::registerEventSource(kNotUtf8); }},
    {"RemoveEventSource", [](TestService&) { return CService::removeEventSource(kNotUtf8); }},
    {"LogEventText",
     [](TestService& s) { return s.logEvent(EVENTLOG_INFORMATION_TYPE, kNotUtf8); }},
    {"SetName",
     [](TestService& s) {
         // setName gives no result to check, so the case returns the -1 that the test expects.
         // What counts for this row is the last error and the name, both checked by the test.
         s.setName(kNotUtf8);
         return -1;
     }},
};

// WithParamInterface adds just the parameter, because Utf8Mode already brings in the Test base.
// TestWithParam would bring in a second one.
class Utf8Refusal : public Utf8Mode, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Utf8Refusal, TextThatIsNotUtf8IsRefusedBeforeTheSystemIsAsked) {
    TestService service;
    // A valid name set in advance. The cases that pass a bad name would show up in the last check
    // if they replaced or cleared it before refusing.
    service.setName(kName);
    const std::size_t before = emulator::calls().size();
    // Cleared first, so the code read after the call cannot be left over from an earlier one.
    platform::SetLastError(0);
    EXPECT_EQ(GetParam().member(service), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(callsSince(before), Calls{});
    EXPECT_EQ(storedName(service), kName);
}

INSTANTIATE_TEST_SUITE_P(Members, Utf8Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The dependents' names and display names come as UTF-8, read through the W
// call with room for their UTF-8; without memory for the W list, 8.
BOOL QUENDLE_CALLBACK keepDependent(const ENUM_SERVICE_STATUSA* dependent, void* context) {
    // The context must be a pointer to a vector of strings, as nothing here can check it. The
    // names are copied, because the record belongs to the call that lists the dependents.
    static_cast<std::vector<std::string>*>(context)->push_back(
        std::string(dependent->lpServiceName) + " / " + dependent->lpDisplayName);
    return TRUE;
}

TEST_F(Utf8Mode, TheDependentsNamesComeInUtf8) {
    TestService base;
    ASSERT_EQ(base.install(kName, kDisplay), 0);
    // Makes the second service depend on the first, which is what puts it in the list.
    const char* const onBase[] = {kName, nullptr};
    CService::Configuration c;
    c.dependOnServices = onBase;
    TestService dependent;
    // Three bytes of UTF-8 for each unit of UTF-16 in the CJK, four for two
    // in the emoji: the most UTF-8 takes for its UTF-16.
    ASSERT_EQ(dependent.install("時計-\xF0\x9F\x95\x92", "時計の番人", c), 0);
    std::vector<std::string> listed;
    // Taken after both installs, so the names the two objects keep are part of the count, and a
    // difference later comes from the listing alone.
    const int liveBefore = emulator::liveAllocations();
    const std::size_t before = emulator::calls().size();
    EXPECT_EQ(CService::listDependents(kName, SERVICE_STATE_ALL, &keepDependent, &listed), 1);
    EXPECT_EQ(listed, std::vector<std::string>{"時計-\xF0\x9F\x95\x92 / 時計の番人"});
    const Calls made = callsSince(before);
    // Asserted before the calls are read by index. The two enumerations stand at 2 and 3, after
    // the two calls that come first: one with size 0 to learn the size, then one for the list
    // itself.
    ASSERT_EQ(made.size(), 6u);
    // The record and the UTF-16 names asked for, and half as much again: the
    // W list is read into two thirds of that.
    const std::size_t wide = sizeof(ENUM_SERVICE_STATUSW) + (5 + 1 + 5 + 1) * 2;
    // With the 72 bytes of a 64-bit build this is 72 + 36 + 1 = 109. Two thirds of it, as the next
    // check takes them, are 109 - 37 = 72, so the W list is given exactly what it needs. The names
    // take 28 bytes in UTF-8, less than the 36 allowed for.
    const std::size_t asked = wide + (wide + 1) / 2 + 1;
    EXPECT_EQ(made[2], "EnumDependentServicesW(3, 0)");
    EXPECT_EQ(made[3],
              "EnumDependentServicesW(3, " + std::to_string(asked - (asked + 2) / 3) + ")");
    EXPECT_EQ(emulator::liveAllocations(), liveBefore);
    // Each allocation failing in turn (the name's UTF-16, the list, the W
    // list), until none does.
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        emulator::failAllocation(nth);
        const int result =
            CService::listDependents(kName, SERVICE_STATE_ALL, &keepDependent, &listed);
        // Read straight after the call, before another call can change it.
        const DWORD code = platform::GetLastError();
        // Tells whether the armed failure was reached. It must be asked before the next line
        // disarms it.
        const bool failed = emulator::allocationFailed();
        emulator::failAllocation(0);
        // The call made fewer allocations than nth, so it went through. The three allocations fail
        // in rounds 1 to 3, and round 4 is the first to succeed. A new allocation in
        // listDependents moves this number.
        if (!failed) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(nth, 4);
            break;
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(code, ERROR_NOT_ENOUGH_MEMORY);
    }
    EXPECT_EQ(emulator::liveAllocations(), liveBefore);
    // One entry from the first listing and one from the round that succeeded. A failed round must
    // not have called back, or there would be more.
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_EQ(dependent.uninstall(), 0);
    EXPECT_EQ(base.uninstall(), 0);
}

// The same members in both modes: the W form of each call in the UTF-8 mode,
// the A form without it, and never the other.
struct Form {
    const char* name;
    // Takes no object and gives no result, since this test looks at which call was made and not at
    // what came of it.
    std::function<void()> member;
    const char* call;  // without its A or W
};

// Two rows may run the same member and look for different calls, as the two read-back rows do,
// since one member can reach the system in several ways. The service called svc is installed by
// the test before a row runs.
const Form kForms[] = {
    {"OpenService", [] { CService::setDelayedAutoStart("svc", true); }, "OpenService"},
    {"Description", [] { CService::setDescription("svc", "text"); }, "ChangeServiceConfig2"},
    {"Switches", [] { CService::setPreshutdownTimeout("svc", 1000); }, "ChangeServiceConfig2"},
    {"Account", [] { CService::setAccount("svc", ".\\user", "pw"); }, "ChangeServiceConfig"},
    {"Start", [] { CService::StartServiceA("svc", 0, nullptr); }, "StartService"},
    {"DisplayName", [] { CService::setDisplayName("svc", "Name"); }, "ChangeServiceConfig"},
    {"FailureActions",
     [] { CService::setFailureActions("svc", kRunCommand, 1, 60, "message", "command"); },
     "ChangeServiceConfig2"},
    {"Privileges", [] { CService::setRequiredPrivileges("svc", kPrivileges); },
     "ChangeServiceConfig2"},
    {"Environment",
     [] {
         const char* const variables[] = {"A=1", nullptr};
         CService::setEnvironment("svc", variables);
     },
     "RegOpenKeyEx"},
    {"Dependents",
     [] {
         CService::listDependents(
             "svc", SERVICE_STATE_ALL,
             [](const ENUM_SERVICE_STATUSA*, void*) -> BOOL { return TRUE; }, nullptr);
     },
     "EnumDependentServices"},
    {"SourceKey", [] { CService::registerEventSource("svc"); }, "RegCreateKeyEx"},
    {"ReadBackSettings", [] { readBackOf("svc"); }, "QueryServiceConfig2"},
    {"ReadBackValues", [] { readBackOf("svc"); }, "RegQueryValueEx"},
    {"SourceRemoval", [] { CService::removeEventSource("svc"); }, "RegDeleteKey"},
    {"EventSource",
     [] {
         // Logging needs an object with a name, so this row makes its own. The name is set inside
         // the mode under test, as the row runs after the switch.
         TestService service;
         service.setName("svc");
         service.logEvent(EVENTLOG_INFORMATION_TYPE, "text");
     },
     "ReportEvent"},
};

// Built on EmulatedManager and not on Utf8Mode, because the test runs in both modes and switches
// between them itself.
class CallForms : public EmulatedManager, public ::testing::WithParamInterface<Form> {};

TEST_P(CallForms, TheWideCallInTheModeAndTheAnsiCallWithout) {
    for (const bool mode : {false, true}) {
        SCOPED_TRACE(mode ? "UTF-8 mode" : "default mode");
        // Gives the second round a manager without the service and the settings of the first, so
        // both modes start from the same state.
        emulator::reset();
        TestService service;
        ASSERT_EQ(service.install("svc", "Service"), 0);
        // Switched after the install, so an ASSERT that fails above returns with the mode still
        // off. This fixture does not switch it off in TearDown.
        CService::setUtf8Mode(mode);
        const std::size_t before = emulator::calls().size();
        GetParam().member();
        // Off again before anything is checked, and the uninstall below then runs in the default
        // mode in both rounds.
        CService::setUtf8Mode(false);
        const Calls calls = callsSince(before);
        // The parenthesis is part of what is looked for: for ChangeServiceConfig in the mode it is
        // "ChangeServiceConfigW(", which a call to ChangeServiceConfig2W does not match.
        const std::string wanted = std::string(GetParam().call) + (mode ? "W(" : "A(");
        const std::string other = std::string(GetParam().call) + (mode ? "A(" : "W(");
        EXPECT_TRUE(anyCallStartsWith(calls, wanted)) << wanted;
        EXPECT_FALSE(anyCallStartsWith(calls, other)) << other;
        EXPECT_EQ(service.uninstall(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Members, CallForms, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The arguments are taken by value because a main's argv points to characters that may be written
// to, which literals do not allow.
int runCommandLine(std::vector<std::string> arguments, const char* name) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        // Points into the strings of the vector, so the vector must not change before the call
        // below is done. An empty argument still gives a valid pointer, to its terminator.
        argv.push_back(&argument[0]);
    }
    // As in a real main, a null follows the last argument and is not counted: the count passed
    // below is the size of arguments and not of argv.
    argv.push_back(nullptr);
    TestService host;
    return host.runCommandLine(static_cast<int>(arguments.size()), argv.data(), name, kDisplay,
                               CService::Configuration());
}

// The one-line main's lines: UTF-16 to a console, whatever its code page;
// UTF-8 bytes to a pipe or a file; and without the mode the bytes as they
// are, console or not.
TEST_F(EmulatedManager, TheMainsLinesGoToAConsoleAsUtf16InTheModeOnly) {
    // The same text is expected in all four rounds. Just the call that carries it differs.
    const std::string line = std::string("console: running ") + kName + " here until Ctrl+C\r\n";
    for (const bool mode : {false, true}) {
        for (const bool console : {false, true}) {
            SCOPED_TRACE(std::string(mode ? "UTF-8 mode" : "default mode") +
                         (console ? ", console" : ", pipe"));
            emulator::reset();
            emulator::setConsoleOutput(console);
            CService::setUtf8Mode(mode);
            // The console run is made to fail when it sets its handler, so it ends at once and
            // does not wait for Ctrl+C. The failure is also what makes it ask for the system's
            // text of an error, which the FormatMessage checks below need.
            emulator::failOperation(emulator::Op::SetConsoleCtrlHandler, true, kInjectedError);
            runCommandLine({"host.exe", "console"}, kName);
            // Off before the checks, and before the next round, since this fixture does not
            // restore the mode.
            CService::setUtf8Mode(false);
            EXPECT_EQ(emulator::standardOutput(), line);
            const Calls calls = emulator::calls();
            // True in one of the four rounds. A pipe gets bytes even in the mode, and a console
            // gets them without it. FormatMessage follows the mode alone, wherever the line goes.
            const bool wide = mode && console;
            EXPECT_EQ(anyCallStartsWith(calls, "WriteConsoleW(stdout)"), wide);
            EXPECT_EQ(anyCallStartsWith(calls, "WriteFile(stdout)"), !wide);
            EXPECT_EQ(anyCallStartsWith(calls, "FormatMessageW("), mode);
            EXPECT_EQ(anyCallStartsWith(calls, "FormatMessageA("), !mode);
        }
    }
}

TEST_F(Utf8Mode, AnArgumentThatIsNotUtf8IsToldAndNothingIsDone) {
    // The bad text is an argument after install, so the refusal comes while the command is being
    // handled. The caller of main gets 1, where the members themselves give -1.
    EXPECT_EQ(runCommandLine({"host.exe", "install", kNotUtf8}, kName), 1);
    EXPECT_EQ(emulator::standardError(),
              "host.exe: failed, error 1113: No mapping for the Unicode character exists in the "
              "target multi-byte code page.\r\n");
    EXPECT_EQ(emulator::serviceCount(), 0u);
}

}  // namespace

namespace {

// Windows' text of a code, longer than the line's room for it in UTF-8: cut
// at a whole character, so that the line stays UTF-8.
TEST_F(Utf8Mode, ASystemTextTooLongForItsBufferIsCutAtAWholeCharacter) {
    std::string cyrillic, emoji;
    // Two-byte letters first and four-byte emoji after them, 560 bytes in all, so the limit falls
    // inside an emoji and a cut made by bytes alone would split it.
    for (int i = 0; i < 200; ++i) {
        cyrillic += "Ж";
    }
    for (int i = 0; i < 40; ++i) {
        emoji += "\xF0\x9F\x98\x80";
    }
    // The text ends in a line break, as the system's messages do, while the line expected below
    // has just one break at its end.
    emulator::setSystemText(kInjectedError, cyrillic + emoji + "\r\n");
    emulator::failOperation(emulator::Op::SetConsoleCtrlHandler, true, kInjectedError);
    runCommandLine({"host.exe", "console"}, "svc");
    // 400 bytes of Cyrillic and 27 emoji fill 508 of the 511 bytes there are.
    EXPECT_EQ(emulator::standardError(),
              "console: failed, error 49374: " + cyrillic + emoji.substr(0, 27 * 4) + "\r\n");
}

// Out of memory at each allocation the mode makes: the member fails with 8
// before the call whose text could not be had, and leaks nothing.
struct MemoryCase {
    // Ends up in the test's name, so the rules for the names in the refusal table hold here too.
    const char* name;
    // Called with an object named kName.
    std::function<int(TestService& named)> member;
    // What the member reads, set before the failure is armed.
    std::function<void()> prepare = nullptr;
};

const char* const kParameters[] = {"параметр", "引数"};

// Each row has to succeed when memory is enough, because the test ends its loop on a result of 0.
// The rows run with kName installed and registered as an event source.
const MemoryCase kMemoryCases[] = {
    {"Install",
     [](TestService&) {
         // A second object under another name, since kName is already installed. It is local to
         // the case, so what it holds is freed before the live blocks are counted.
         TestService service;
         return service.install("fresh", kDisplay, everyText());
     }},
    {"InstallLaterFields",
     [](TestService&) {
         TestService service;
         return service.install("fresh", kDisplay, everyLaterText());
     }},
    {"SetDescription", [](TestService&) { return CService::setDescription(kName, kDescription); }},
    {"SetDisplayName", [](TestService&) { return CService::setDisplayName(kName, kDisplay); }},
    {"SetFailureActions",
     [](TestService&) {
         return CService::setFailureActions(kName, kRunCommand, 1, 60, kRebootMessage, kCommand);
     }},
    {"SetExecutable",
     [](TestService&) { return CService::setExecutable(kName, kProgram, kArguments); }},
    {"SetEnvironment", [](TestService&) { return CService::setEnvironment(kName, kVariables); }},
    {"SetRequiredPrivileges",
     [](TestService&) { return CService::setRequiredPrivileges(kName, kPrivileges); }},
    {"SetAccount", [](TestService&) { return CService::setAccount(kName, kAccount, kPassword); }},
    {"GrantLogonRight",
     [](TestService&) {
         // Added within the case because the emulator is reset before each round.
         emulator::addAccount(kAccount + 2);
         return CService::grantLogonRight(kAccount);
     }},
    {"SetDependencies",
     [](TestService&) { return CService::setDependencies(kName, kServices, kGroups); }},
    {"StartWithParameters",
     [](TestService&) { return CService::StartServiceA(kName, 2, kParameters); }},
    {"RegisterEventSource", [](TestService&) { return CService::registerEventSource(kName); }},
    {"RemoveEventSource", [](TestService&) { return CService::removeEventSource(kName); }},
    {"LogEvent",
     [](TestService& named) { return named.logEvent(EVENTLOG_ERROR_TYPE, kEventText); }},
    // Each text's UTF-8 copy and each list's, the values' too.
    {"QueryConfiguration",
     [](TestService&) {
         // Far more room than the texts need, so a lack of memory is the one reason left for the
         // call to fail.
         std::vector<ULONG_PTR> words(1024);
         return CService::queryConfiguration(
             kName, reinterpret_cast<CService::StoredConfiguration*>(words.data()),
             static_cast<unsigned long>(words.size() * sizeof(ULONG_PTR)), nullptr);
     },
     [] {
         // Gives the service the texts that the owner's plain install leaves out, so the read-back
         // has something to copy for each. It runs before the failure is armed, so these calls
         // must all succeed.
         EXPECT_EQ(CService::setDescription(kName, kDescription), 0);
         EXPECT_EQ(CService::setDependencies(kName, kServices, kGroups), 0);
         EXPECT_EQ(CService::setEnvironment(kName, kVariables), 0);
         EXPECT_EQ(CService::setFailureActions(kName, kRunCommand, 1, 60, kRebootMessage, kCommand),
                   0);
         EXPECT_EQ(CService::setRequiredPrivileges(kName, kPrivileges), 0);
     }},
};

class Utf8OutOfMemory : public Utf8Mode, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(Utf8OutOfMemory, FailsWithEightAndLeaksNothing) {
    // Declared outside the loop because the last check needs the number at which it ended.
    int failing = 1;
    for (;; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " failing");
        emulator::reset();
        // Taken before the owner exists and compared after it is gone, so the names it keeps do
        // not count as left behind.
        const int liveBefore = emulator::liveAllocations();
        {
            // The inner block is there for its end: the owner is destroyed at the closing brace,
            // before the live blocks are counted.
            TestService owner;
            ASSERT_EQ(owner.install(kName, kDisplay), 0);
            ASSERT_EQ(CService::registerEventSource(kName), 0);
            emulator::launchAs(kName);
            if (GetParam().prepare) {
                GetParam().prepare();
            }
            platform::SetLastError(ERROR_SUCCESS);
            // Armed last, after the setup and prepare, so the count starts at the first allocation
            // the member itself makes.
            emulator::failAllocation(failing);
            const int result = GetParam().member(owner);
            const DWORD lastError = platform::GetLastError();
            const bool failed = emulator::allocationFailed();
            emulator::failAllocation(0);
            // The member finished before reaching the allocation that was to fail, so each one it
            // makes has had its turn. The loop needs no number of allocations written down, and
            // new ones are covered without a change here.
            if (!failed) {
                EXPECT_EQ(result, 0) << "with memory enough";
                break;
            }
            EXPECT_EQ(result, -1);
            EXPECT_EQ(lastError, ERROR_NOT_ENOUGH_MEMORY);
            // Ends the run launched above before the service is uninstalled.
            emulator::endRun();
            EXPECT_EQ(owner.uninstall(), 0);
            CService::removeEventSource(kName);
        }
        EXPECT_EQ(emulator::liveAllocations(), liveBefore) << "a block was left behind";
    }
    // A loop that ends in its first round never saw an allocation fail, and the row would then
    // have tested nothing.
    EXPECT_GT(failing, 1) << "the member allocated nothing";
}

INSTANTIATE_TEST_SUITE_P(Members, Utf8OutOfMemory, ::testing::ValuesIn(kMemoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The wide service main's copies of the start parameters: without memory for
// them the run still reports to the manager, with none to read.
TEST_F(Utf8Mode, WithoutMemoryForTheStartParametersTheRunGoesOnWithoutThem) {
    // The first is the name's for the dispatcher: start() fails with 8.
    {
        TestService service;
        // The name is set before the failure is armed, so the object's own copy of it is not the
        // allocation that fails.
        service.setName("svc");
        emulator::launchAs("svc");
        emulator::failAllocation(1);
        EXPECT_EQ(service.start(), 1);
        EXPECT_EQ(platform::GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
        emulator::failAllocation(0);
        // No table was handed over, so the failure came before the dispatcher was asked.
        EXPECT_EQ(emulator::dispatchTableNames(), std::vector<std::string>{});
    }
    // Allocation 2 is the list of arguments, and 3 and 4 are the copies of its two entries, the
    // name and the parameter. The bounds follow from the single parameter given below.
    for (int failing = 2; failing <= 4; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " failing");
        emulator::reset();
        const int liveBefore = emulator::liveAllocations();
        // A value the run cannot give, so the 0 expected below shows that init did run and read
        // the count.
        unsigned long seen = 99;
        {
            TestService service;
            service.setRunMode(TestService::RunMode::ReturnAtOnce);
            service.onInit([&](TestService& s) { seen = s.startArgumentCount(); });
            service.setName("svc");
            emulator::launchAs("svc", {"a"});
            emulator::failAllocation(failing);
            EXPECT_EQ(service.start(), 0);
            EXPECT_TRUE(emulator::allocationFailed());
            emulator::failAllocation(0);
            // Waits for the service thread before the object it works on is destroyed and before
            // seen is read.
            emulator::joinServiceThread();
        }
        // Zero in all three rounds, also when just the last copy failed: the body sees the whole
        // list or none of it.
        EXPECT_EQ(seen, 0u);
        EXPECT_EQ(emulator::liveAllocations(), liveBefore);
    }
}

// A line whose UTF-16 cannot be had goes to the console as its bytes.
TEST_F(Utf8Mode, ALineWithoutMemoryForItsUtf16GoesOutAsItsBytes) {
    emulator::setConsoleOutput();
    // Ends the console run straight away, so the test does not wait on it.
    emulator::failOperation(emulator::Op::SetConsoleCtrlHandler, true, kInjectedError);
    // The first is the name's copy; the second the line's UTF-16.
    emulator::failAllocation(2);
    runCommandLine({"host.exe", "console"}, kName);
    EXPECT_TRUE(emulator::allocationFailed());
    emulator::failAllocation(0);
    // The reader of the console still gets the whole line: the lack of memory changes the call
    // that carries it and not its text.
    EXPECT_EQ(emulator::standardOutput(),
              std::string("console: running ") + kName + " here until Ctrl+C\r\n");
    const Calls calls = emulator::calls();
    EXPECT_TRUE(anyCallStartsWith(calls, "WriteFile(stdout)"));
}

}  // namespace

namespace {

// A name the object took before the mode, which is not UTF-8, is not handed
// on half: the W call's conversion refuses it, and the dispatcher is not asked.
TEST_F(EmulatedManager, ANameTakenBeforeTheModeThatIsNotUtf8IsRefusedByTheConversion) {
    TestService service;
    // Accepted because the mode is still off, when a name is just bytes. With the mode on, setName
    // would have refused it and the object would have no such name to hand on.
    service.setName(kNotUtf8);
    emulator::launchAs("svc");
    CService::setUtf8Mode(true);
    const int result = service.start();
    const DWORD code = platform::GetLastError();
    // Put back before the checks, as this fixture leaves the mode alone. The last error has
    // already been read above.
    CService::setUtf8Mode(false);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(code, ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(emulator::callCount(emulator::Op::StartServiceCtrlDispatcherWide), 0);
}

// Without memory for the handler's name the run registers nothing and
// reports nothing, as when the registration itself fails.
TEST_F(Utf8Mode, WithoutMemoryForTheHandlersNameTheRunReportsNothing) {
    TestService service;
    service.setName("svc");
    emulator::launchAs("svc", {"a"});
    // The table's name, the arguments' list and its two copies, then the name.
    emulator::failAllocation(5);
    // start() runs on a thread of its own, because with no report of a stop the dispatcher does
    // not return until the test ends the run below.
    HostThread dispatcher(service);
    emulator::joinServiceThread();
    EXPECT_TRUE(emulator::allocationFailed());
    emulator::failAllocation(0);
    // Lets the dispatcher return, so the join that follows does not wait forever. The service
    // thread is already finished, so this cannot be what kept it from reporting.
    emulator::endRun();
    EXPECT_EQ(dispatcher.join(), 0);
    // The name is needed for the registration, so without it the call is not made at all. With no
    // status handle there is nothing to report through, which is why the list of reports is empty.
    EXPECT_EQ(emulator::callCount(emulator::Op::RegisterServiceCtrlHandlerExWide), 0);
    EXPECT_TRUE(emulator::reports().empty());
}

}  // namespace
