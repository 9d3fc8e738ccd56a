// Who may control a service: the descriptor set from SDDL by name and by
// the configured install, with the rights each part needs, a text refused
// before the manager is asked, and the descriptor always freed.
#include <optional>
#include <string>
#include <vector>

#include "platform.h"
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

namespace platform = quendle::platform;
using Calls = std::vector<std::string>;
using emulator::Op;

const char kConvert[] = "ConvertStringSecurityDescriptorToSecurityDescriptorA";
const char kGroupMayControl[] = "D:(A;;CCLCSWRPWPLORC;;;BU)";

struct PartsCase {
    const char* name;
    const char* sddl;
    const char* openAccess;  // OpenServiceA's, as the calls show it
    const char* parts;       // SetServiceObjectSecurity's
    std::optional<std::string> owner, group, dacl;
};

void PrintTo(const PartsCase& row, std::ostream* out) { *out << row.name; }

const PartsCase kParts[] = {
    {"DaclOnly", kGroupMayControl, "0x00040000", "0x00000004", {}, {}, kGroupMayControl},
    {"OwnerOnly", "O:BA", "0x00080000", "0x00000001", "O:BA", {}, {}},
    {"OwnerGroupAndDacl", "O:BAG:SYD:(A;;RPWP;;;BU)", "0x000C0000", "0x00000007", "O:BA", "G:SY",
     "D:(A;;RPWP;;;BU)"},
    // A NULL DACL: everyone may do everything; the manager's to take.
    {"NullDacl", "D:NO_ACCESS_CONTROL", "0x00040000", "0x00000004", {}, {}, "D:NO_ACCESS_CONTROL"},
};

class SecurityParts : public EmulatedManager, public ::testing::WithParamInterface<PartsCase> {};

// Exactly the parts the text holds, with the least right for them.
TEST_P(SecurityParts, AreSetWithTheRightEachNeeds) {
    const PartsCase& row = GetParam();
    TestService service;
    ASSERT_EQ(service.install("svc", "Service"), 0);
    const std::size_t before = emulator::calls().size();
    EXPECT_EQ(CService::setSecurityDescriptor("svc", row.sddl), 0);
    EXPECT_EQ(callsSince(before),
              (Calls{kConvert, "OpenSCManagerA(0x00000001)",
                     "OpenServiceA(svc, " + std::string(row.openAccess) + ")",
                     "SetServiceObjectSecurity(" + std::string(row.parts) + ")",
                     "CloseServiceHandle(service)", "CloseServiceHandle(manager)", "LocalFree"}));
    const auto entry = emulator::findService("svc");
    EXPECT_EQ(entry->owner, row.owner);
    EXPECT_EQ(entry->group, row.group);
    EXPECT_EQ(entry->dacl, row.dacl);
    EXPECT_EQ(emulator::openHandles(), 0);
    EXPECT_EQ(emulator::liveAllocations(), 2) << "the object's names only";
}

INSTANTIATE_TEST_SUITE_P(SecurityDescriptor, SecurityParts, ::testing::ValuesIn(kParts),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    const char* sddl;
    DWORD code;
    bool converted;  // the conversion took it, and its descriptor is freed
};

void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }

const RefusedCase kRefused[] = {
    {"AnAceWithoutItsFields", "D:(A;;RPWP;BU)", ERROR_INVALID_ACL, false},
    {"NoPartMarker", "(A;;RPWP;;;BU)", ERROR_INVALID_PARAMETER, false},
    {"ASacl", "D:(A;;RPWP;;;BU)S:(AU;FA;RPWP;;;WD)", ERROR_INVALID_PARAMETER, true},
    {"NoPartAtAll", "", ERROR_INVALID_PARAMETER, true},
};

class RefusedSddl : public EmulatedManager, public ::testing::WithParamInterface<RefusedCase> {};

// By name and in the configured install alike: the conversion's code (or 87),
// and nothing asked of the manager, nothing made, nothing left allocated.
TEST_P(RefusedSddl, IsRefusedBeforeTheManagerIsAsked) {
    const RefusedCase& row = GetParam();
    const Calls asked = row.converted ? Calls{kConvert, "LocalFree"} : Calls{kConvert};
    TestService service;
    service.setName("kept");
    platform::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CService::setSecurityDescriptor("svc", row.sddl), -1);
    EXPECT_EQ(platform::GetLastError(), row.code);
    EXPECT_EQ(emulator::calls(), asked);

    emulator::reset();
    CService::Configuration c;
    c.description = "Keeps time";
    c.securityDescriptor = row.sddl;
    platform::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(service.install("svc", "Service", c), -1);
    EXPECT_EQ(platform::GetLastError(), row.code);
    EXPECT_EQ(emulator::calls(), asked);
    EXPECT_EQ(emulator::serviceCount(), 0u);
    EXPECT_EQ(storedName(service), "kept");
    EXPECT_EQ(emulator::liveAllocations(), 1) << "the object's name only";
}

INSTANTIATE_TEST_SUITE_P(SecurityDescriptor, RefusedSddl, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

using SecurityDescriptor = EmulatedManager;

TEST_F(SecurityDescriptor, NullArgumentsAreRefusedUnasked) {
    EXPECT_EQ(CService::setSecurityDescriptor(nullptr, kGroupMayControl), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CService::setSecurityDescriptor("svc", nullptr), -1);
    EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(emulator::calls(), Calls{});
}

TEST_F(SecurityDescriptor, ARefusalOfTheManagerIsToldAndTheDescriptorStillFreed) {
    for (Op op : {Op::OpenService, Op::SetServiceObjectSecurity}) {
        SCOPED_TRACE(emulator::nameOf(op));
        emulator::reset();
        TestService service;
        ASSERT_EQ(service.install("svc", "Service"), 0);
        emulator::failOperation(op, true, kInjectedError);
        EXPECT_EQ(CService::setSecurityDescriptor("svc", kGroupMayControl), -1);
        EXPECT_EQ(platform::GetLastError(), kInjectedError) << "kept across the free";
        EXPECT_EQ(emulator::callCount(Op::LocalFree), 1);
        EXPECT_EQ(emulator::openHandles(), 0);
        EXPECT_EQ(emulator::liveAllocations(), 2);
    }
}

// The install applies it through the creation's handle, after the manager's
// other steps and before the registry's, the descriptor made before the
// manager is opened and freed once it is closed.
TEST_F(SecurityDescriptor, TheConfiguredInstallAppliesItAsAStepOfItsOwn) {
    emulator::setExecutablePath("C:\\host.exe");
    static const char* const kEnvironment[] = {"MODE=test", nullptr};
    CService::Configuration c;
    c.serviceSidType = 1;
    c.securityDescriptor = "O:BAD:(A;;RPWP;;;BU)";
    c.environment = kEnvironment;
    TestService service;
    ASSERT_EQ(service.install("svc", "Service", c), 0);
    const Calls calls = emulator::calls();
    const Calls expected = {kConvert,
                            "OpenSCManagerA(0x00000002)",
                            "GetModuleFileNameW",
                            "CreateServiceW(svc)",
                            "ChangeServiceConfig2A(5)",
                            "SetServiceObjectSecurity(0x00000005)"};
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + expected.size()), expected);
    EXPECT_EQ(calls.back(), "LocalFree");
    EXPECT_EQ(calls[calls.size() - 2], "CloseServiceHandle(manager)");
    EXPECT_EQ(emulator::findService("svc")->owner, std::string("O:BA"));
    EXPECT_EQ(emulator::findService("svc")->dacl, std::string("D:(A;;RPWP;;;BU)"));
    EXPECT_EQ(emulator::liveAllocations(), 2);
}

// Refused at its step: the entry goes again, with its environment, and no
// source key is made; the descriptor is freed and the step's code told.
TEST_F(SecurityDescriptor, AFailedStepDeletesTheEntry) {
    static const char* const kEnvironment[] = {"MODE=test", nullptr};
    CService::Configuration c;
    c.securityDescriptor = kGroupMayControl;
    c.environment = kEnvironment;
    c.eventSource = 1;
    TestService service;
    emulator::failOperation(Op::SetServiceObjectSecurity, true, kInjectedError);
    EXPECT_EQ(service.install("svc", "Service", c), -1);
    EXPECT_EQ(platform::GetLastError(), kInjectedError);
    EXPECT_EQ(emulator::serviceCount(), 0u);
    EXPECT_EQ(emulator::callCount(Op::RegOpenKeyEx), 0) << "no environment written";
    EXPECT_EQ(emulator::callCount(Op::RegCreateKeyEx), 0) << "no source key made";
    EXPECT_EQ(emulator::callCount(Op::DeleteService), 1);
    EXPECT_EQ(emulator::openHandles(), 0);
    EXPECT_EQ(emulator::liveAllocations(), 2);
}

}  // namespace
