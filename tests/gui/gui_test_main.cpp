// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#ifdef RAVELIN_DESKTOP_SESSION
#include "tests/gui/desktop_session.h"
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace {

// Names the folder of a run's own settings, for the children it starts.
constexpr const char* SettingsVariable = "RAVELIN_TEST_SETTINGS";

// The file pickers keep their history in the user's Qt settings, behind a lock file that every
// Qt program of the user shares. The tests must neither change the user's settings nor wait
// for that lock: a picker's close waited on it, past the test's timeout, while other test
// programs held it. So a run keeps its settings in a folder of its own, which the children it
// starts share, and removes it at the end.
class PrivateSettings {
  public:
    PrivateSettings() {
        if (const char* inherited = std::getenv(SettingsVariable)) {
            ::setenv("XDG_CONFIG_HOME", inherited, 1);
            return;
        }
        std::string folder =
            (std::filesystem::temp_directory_path() / "ravelin-settings-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) return;
        folder_ = folder;
        ::setenv(SettingsVariable, folder.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~PrivateSettings() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    PrivateSettings(const PrivateSettings&) = delete;
    PrivateSettings& operator=(const PrivateSettings&) = delete;

  private:
    std::filesystem::path folder_;
};

} // namespace

// The tests need a QApplication, but listing them (at build time, to register them with
// CTest) must not: it runs without the platform that CTest sets for the tests themselves.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    const PrivateSettings settings;
#ifdef RAVELIN_DESKTOP_SESSION
    const ravelin::test::DesktopSession desktop;
    if (!desktop.Failure().empty()) {
        std::fprintf(stderr, "no desktop for the test: %s\n", desktop.Failure().c_str());
        return 1;
    }
#endif
    QApplication application(argc, argv);
    // A test that closes the frame must not end the loops of the tests after it.
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
