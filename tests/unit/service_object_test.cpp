// The service object: construction, the registered instance, copying,
// naming and destruction.
#include <memory>

#include "support/emulated_manager.h"
#include "support/object_layout.h"
#include "support/test_service.h"

namespace {

using ServiceObject = EmulatedManager;

// Runs one whole service cycle through `caller.start()` and tells which
// object's operations the library called back.
void runOnceThrough(TestService& caller) {
    emulator::launchAs("quendle-test");
    HostThread host(caller);
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
}

TEST_F(ServiceObject, NewObjectIsNotRunningAndStopReportsNothing) {
    TestService service;
    EXPECT_FALSE(service.isRunning());
    service.stop();
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(emulator::reports().empty());
    EXPECT_TRUE(emulator::calls().empty());
}

TEST_F(ServiceObject, TheLastConstructedObjectIsTheOneRunAndCopiesDoNotTakeOver) {
    TestService first;
    TestService second;
    second.setRunMode(TestService::RunMode::ReturnAtOnce);
    TestService copyOfFirst(first);
    first = second;

    runOnceThrough(first);

    EXPECT_EQ(second.events(), (std::vector<std::string>{"init", "run", "cleanup"}));
    EXPECT_TRUE(first.events().empty());
    EXPECT_TRUE(copyOfFirst.events().empty());
}

TEST_F(ServiceObject, TheRegisteredObjectKeepsTheRunWhenOthersAndItsCopiesAreDestroyed) {
    auto first = std::make_unique<TestService>();
    TestService second;
    second.setName("quendle-test");
    first.reset();
    {
        TestService copy(second);
        copy = second;
    }

    emulator::launchAs("quendle-test");
    HostThread host(second);
    ASSERT_TRUE(emulator::waitForReport(kRunning)) << "the run reached the registered object";
    EXPECT_TRUE(emulator::deliverToHandler(1)) << "and so do its controls";
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
    EXPECT_EQ(second.events(), (std::vector<std::string>{"init", "run", "cleanup"}));
}

TEST_F(ServiceObject, FieldsSitWhereHostsOfEveryReleaseExpectThem) {
    TestService service;
    EXPECT_EQ(fieldAt<char*>(service, offsetof(PublishedLayout, m_strName)), nullptr);
    EXPECT_EQ(fieldAt<DWORD>(service, offsetof(PublishedLayout, m_dwCurrentState)), 1u);
    EXPECT_FALSE(runningFlagOf(service));
    ASSERT_EQ(service.install("laid-out", "Laid Out"), 0);
    EXPECT_STREQ(fieldAt<char*>(service, offsetof(PublishedLayout, m_strName)), "laid-out");
    EXPECT_STREQ(fieldAt<char*>(service, offsetof(PublishedLayout, m_strDisplayName)), "Laid Out");
}

TEST_F(ServiceObject, CopyAndAssignmentCarryTheName) {
    TestService original;
    original.setName("alpha");
    TestService copy(original);
    TestService assigned;
    assigned.setName("beta");
    assigned = original;
    assigned = assigned;

    EXPECT_EQ(copy.uninstall(), -1);
    EXPECT_EQ(assigned.uninstall(), -1);
    const auto calls = emulator::calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[1], "OpenServiceA(alpha, 0x00010024)");
    EXPECT_EQ(calls[4], "OpenServiceA(alpha, 0x00010024)");
}

TEST_F(ServiceObject, CopyOfARunningObjectIsRunningWithItsOwnLock) {
    TestService service;
    service.holdInit();
    emulator::launchAs("quendle-test");
    HostThread host(service);
    ASSERT_TRUE(service.waitUntilHeld());

    auto copy = std::make_unique<TestService>(service);
    EXPECT_TRUE(copy->isRunning());
    copy->stop();  // its own flag, not the original's
    EXPECT_TRUE(service.isRunning());

    service.stop();
    service.release();
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
}

TEST_F(ServiceObject, DestructorClearsTheFlagBeforeDeletingTheLock) {
    TestService service;
    service.holdInit();
    emulator::launchAs("quendle-test");
    HostThread host(service);
    ASSERT_TRUE(service.waitUntilHeld());

    auto* copy = new TestService(service);
    ASSERT_TRUE(copy->isRunning());
    int deletions = 0;
    bool runningAtDeletion = true;
    emulator::onLockDelete([&](CRITICAL_SECTION*) {
        ++deletions;
        runningAtDeletion = copy->isRunning();
    });
    delete copy;
    emulator::onLockDelete(nullptr);
    EXPECT_EQ(deletions, 1);
    EXPECT_FALSE(runningAtDeletion);

    service.stop();
    service.release();
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
}

TEST_F(ServiceObject, CallbacksAfterTheObjectIsGoneDoNothing) {
    {
        TestService service;
        service.setRunMode(TestService::RunMode::ReturnAtOnce);
        runOnceThrough(service);
    }
    const std::size_t reportsBefore = emulator::reports().size();
    const int registrationsBefore = emulator::callCount(emulator::Op::RegisterServiceCtrlHandlerEx);

    emulator::callLastHandler(4);
    EXPECT_EQ(emulator::callLastHandler(200), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    char name[] = "quendle-test";
    char* argv[] = {name, nullptr};
    emulator::lastServiceMain()(1, argv);

    EXPECT_EQ(emulator::reports().size(), reportsBefore);
    EXPECT_EQ(emulator::callCount(emulator::Op::RegisterServiceCtrlHandlerEx), registrationsBefore);
}

TEST_F(ServiceObject, EmptyNameIsHandedOverAsAnEmptyString) {
    TestService service;
    service.setName("");
    EXPECT_EQ(service.uninstall(), -1);
    TestService unnamed;
    EXPECT_EQ(unnamed.uninstall(), -1);
    EXPECT_EQ(emulator::calls(), (std::vector<std::string>{
                                     "OpenSCManagerA(0x00000001)", "OpenServiceA(, 0x00010024)",
                                     "CloseServiceHandle(manager)", "OpenSCManagerA(0x00000001)",
                                     "OpenServiceA(, 0x00010024)", "CloseServiceHandle(manager)"}));
}

TEST_F(ServiceObject, RunningServiceSeesStopFromAnyThread) {
    TestService service;
    emulator::launchAs("quendle-test");
    HostThread host(service);
    ASSERT_TRUE(emulator::waitForReport(kRunning));
    EXPECT_TRUE(service.isRunning());
    std::thread([&] { service.stop(); }).join();
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(host.join(), 0);
    emulator::joinServiceThread();
}

}  // namespace
