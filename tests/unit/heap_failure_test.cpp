// Running out of memory in every member that allocates, at each of its
// allocations in turn: the member's result, the last error 8
// (ERROR_NOT_ENOUGH_MEMORY), the object as it was, and no block leaked.
#include <functional>
#include <string>
#include <vector>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;

struct HeapCase {
    const char* name;
    // Calls the member on an object named "before", with the failure armed
    // just before; returns 0 when it did all it should, -1 when it left
    // things as they were, and reads the last error right after the member.
    std::function<int(TestService& service, const std::function<void()>& arm, DWORD& lastError)>
        call;
    // The name the object holds after its allocation number `failing` failed.
    std::function<std::string(int failing)> nameAfter;
};

void PrintTo(const HeapCase& row, std::ostream* out) { *out << row.name; }

int outcome(const std::string& name, const std::string& done, const std::string& unchanged) {
    return name == done ? 0 : name == unchanged ? -1 : -2;
}

const HeapCase kHeapCases[] = {
    {"SetName",
     [](TestService& s, const auto& arm, DWORD& lastError) {
         arm();
         s.setName("after");
         lastError = platform::GetLastError();
         return outcome(storedName(s), "after", "before");
     },
     [](int) { return "before"; }},
    // Both names are stored once both copies are made; the image path comes
    // after them, in a buffer that grows while the path does not fit.
    {"Install",
     [](TestService& s, const auto& arm, DWORD& lastError) {
         arm();
         const int result = s.install("svc", "Service");
         lastError = platform::GetLastError();
         return result;
     },
     [](int failing) { return failing <= 2 ? "before" : "svc"; }},
    // The key's name, then the library's path in a buffer that grows: no
    // key is made until both are had.
    {"RegisterEventSource",
     [](TestService& s, const auto& arm, DWORD& lastError) {
         emulator::setLibraryPath("C:\\" + std::string(300, 'l'));
         CService::removeEventSource("svc");  // what the turn before registered
         arm();
         const int result = CService::registerEventSource("svc");
         lastError = platform::GetLastError();
         EXPECT_EQ(emulator::registryKey(
                       "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\svc")
                       .has_value(),
                   result == 0);
         (void)s;
         return result;
     },
     [](int) { return "before"; }},
    // With arguments and dependencies, each a block of its own, and the
    // descriptor, made before the names are stored.
    {"InstallConfigured",
     [](TestService& s, const auto& arm, DWORD& lastError) {
         static const char* const names[] = {"a b", "c", nullptr};
         CService::Configuration c;
         c.arguments = names;
         c.dependOnServices = names;
         c.securityDescriptor = "D:(A;;RPWP;;;BU)";
         arm();
         const int result = s.install("svc", "Service", c);
         lastError = platform::GetLastError();
         return result;
     },
     [](int failing) { return failing <= 3 ? "before" : "svc"; }},
    {"SetSecurityDescriptor",
     [](TestService& /*service*/, const auto& arm, DWORD& lastError) {
         arm();
         const int result = CService::setSecurityDescriptor("before", "D:(A;;RPWP;;;BU)");
         lastError = platform::GetLastError();
         return result;
     },
     [](int) { return "before"; }},
    {"SetDependencies",
     [](TestService& /*service*/, const auto& arm, DWORD& lastError) {
         static const char* const names[] = {"a", nullptr};
         arm();
         const int result = CService::setDependencies("before", names, names);
         lastError = platform::GetLastError();
         return result;
     },
     [](int) { return "before"; }},
    {"SetExecutable",
     [](TestService& /*service*/, const auto& arm, DWORD& lastError) {
         static const char* const arguments[] = {"a b", "c", nullptr};
         arm();
         const int result = CService::setExecutable("before", "C:\\moved\\host.exe", arguments);
         lastError = platform::GetLastError();
         return result;
     },
     [](int) { return "before"; }},
    {"SetEnvironment",
     [](TestService& /*service*/, const auto& arm, DWORD& lastError) {
         static const char* const variables[] = {"A=1", "B=two", nullptr};
         arm();
         const int result = CService::setEnvironment("before", variables);
         lastError = platform::GetLastError();
         return result;
     },
     [](int) { return "before"; }},
    {"SetRequiredPrivileges",
     [](TestService& /*service*/, const auto& arm, DWORD& lastError) {
         static const char* const privileges[] = {"SeBackupPrivilege", nullptr};
         arm();
         const int result = CService::setRequiredPrivileges("before", privileges);
         lastError = platform::GetLastError();
         return result;
     },
     [](int) { return "before"; }},
    {"GrantLogonRight",
     [](TestService& /*service*/, const auto& arm, DWORD& lastError) {
         emulator::addAccount("user");
         arm();
         const int result = CService::grantLogonRight(".\\user");
         lastError = platform::GetLastError();
         return result;
     },
     [](int) { return "before"; }},
    {"UseExecutableFolder",
     [](TestService& /*service*/, const auto& arm, DWORD& lastError) {
         arm();
         const int result = CService::useExecutableFolder();
         lastError = platform::GetLastError();
         return result;
     },
     [](int) { return "before"; }},
    // Every query's block, and the dependency values read from the registry.
    {"QueryConfiguration",
     [](TestService& /*service*/, const auto& arm, DWORD& lastError) {
         emulator::queryWithoutDependencies();
         emulator::setRegistryValue("SYSTEM\\CurrentControlSet\\Services\\before",
                                    "DependOnService", REG_MULTI_SZ, {'a', 0, 0, 0, 0, 0});
         EXPECT_EQ(CService::setDescription("before", "Described"), 0);
         std::vector<ULONG_PTR> words(512);
         arm();
         const int result = CService::queryConfiguration(
             "before", reinterpret_cast<CService::StoredConfiguration*>(words.data()),
             static_cast<unsigned long>(words.size() * sizeof(ULONG_PTR)), nullptr);
         lastError = platform::GetLastError();
         return result;
     },
     [](int) { return "before"; }},
    // A copy that runs out of memory holds no names rather than half of them.
    {"CopyConstruction",
     [](TestService& s, const auto& arm, DWORD& lastError) {
         arm();
         TestService copy(s);
         lastError = platform::GetLastError();
         return outcome(storedName(copy), "before", "");
     },
     [](int) { return "before"; }},
    {"Assignment",
     [](TestService& s, const auto& arm, DWORD& lastError) {
         TestService target;
         target.setName("target");
         arm();
         target = s;
         lastError = platform::GetLastError();
         return outcome(storedName(target), "before", "target");
     },
     [](int) { return "before"; }},
};

class HeapFailures : public EmulatedManager, public ::testing::WithParamInterface<HeapCase> {};

TEST_P(HeapFailures, LeaveTheObjectAsItWasAndLeakNothing) {
    const HeapCase& row = GetParam();
    // Longer than the first buffer, so that install allocates twice for it.
    emulator::setExecutablePath("C:\\" + std::string(300, 'p'));
    int failing = 1;
    for (;; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " failing");
        const int liveBefore = emulator::liveAllocations();
        {
            TestService service;
            // Both names, so that a copy has two to make.
            ASSERT_EQ(service.install("before", "Before"), 0);
            DWORD lastError = ERROR_SUCCESS;
            const int result = row.call(
                service,
                [failing] {
                    platform::SetLastError(ERROR_SUCCESS);
                    emulator::failAllocation(failing);
                },
                lastError);
            const bool failed = emulator::allocationFailed();
            emulator::failAllocation(0);
            if (!failed) {
                EXPECT_EQ(result, 0) << "with memory enough";
                break;
            }
            EXPECT_EQ(result, -1);
            EXPECT_EQ(lastError, ERROR_NOT_ENOUGH_MEMORY);
            EXPECT_EQ(storedName(service), row.nameAfter(failing));
            EXPECT_FALSE(emulator::findService("svc")) << "nothing registered";
            TestService remover;
            remover.setName("before");
            remover.uninstall();
        }
        EXPECT_EQ(emulator::liveAllocations(), liveBefore) << "a block was left behind";
    }
    EXPECT_GT(failing, 1) << "the member allocated nothing";
}

INSTANTIATE_TEST_SUITE_P(OutOfMemory, HeapFailures, ::testing::ValuesIn(kHeapCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
