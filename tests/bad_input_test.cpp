// Names the manager refuses: -1, nothing registered, no handle left open, and
// the object holding the names given, as after any refusal by the manager.
#include "support/emulated_manager.h"
#include "support/test_service.h"

namespace {

struct NameCase {
    const char* label;
    std::string serviceName;
    std::string displayName;
    int expected;
};

// Test names and failure messages show the row by its name.
void PrintTo(const NameCase& row, std::ostream* out) { *out << row.label; }

const NameCase kNameCases[] = {
    {"EmptyName", "", "Display", -1},
    {"NameOverTheLimit", std::string(257, 'n'), "Display", -1},
    {"NameAtTheLimit", std::string(256, 'n'), "Display", 0},
    {"NameWithSlash", "front/slash", "Display", -1},
    {"NameWithBackslash", "back\\slash", "Display", -1},
    {"DisplayNameOverTheLimit", "long-display", std::string(257, 'd'), -1},
    // The manager takes a display name as it is, quotes and all.
    {"DisplayNameWithQuotes", "quoted", "The \"quoted\" service", 0},
};

class BadNames : public EmulatedManager, public ::testing::WithParamInterface<NameCase> {};

TEST_P(BadNames, AreRefusedWholeByTheManager) {
    const NameCase& row = GetParam();
    TestService service;
    EXPECT_EQ(service.install(row.serviceName.c_str(), row.displayName.c_str()), row.expected);
    EXPECT_EQ(emulator::serviceCount(), row.expected == 0 ? 1u : 0u);
    if (row.expected == 0) {
        EXPECT_EQ(emulator::findService(row.serviceName)->displayName, row.displayName);
    }
    EXPECT_EQ(emulator::openHandles(), 0);
    // The name is stored either way, and uninstall hands it over unchanged.
    EXPECT_EQ(service.uninstall(), row.expected);
    EXPECT_EQ(emulator::serviceCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Installation, BadNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.label); });

using ByName = EmulatedManager;

TEST_F(ByName, BadNamesGiveMinusOne) {
    TestService service;
    for (const std::string& name : {std::string(), std::string(257, 'n'), std::string("a/b")}) {
        EXPECT_EQ(service.StartServiceA(name.c_str()), -1);
        EXPECT_EQ(service.StopService(name.c_str()), -1);
    }
}

}  // namespace
