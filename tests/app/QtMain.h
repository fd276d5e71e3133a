#pragma once
// One QApplication for the whole app_tests program. GoogleTest's own main runs
// the tests, so the first test that needs widgets creates the application
// here. It is deleted when the test program's environments are torn down,
// after the last test and before the exit handlers: destroyed later, among
// Qt's own statics, it crashes; never destroyed, its font caches show up as
// leaks. Tests run with QT_QPA_PLATFORM=offscreen, on one screen of
// 1280 x 800 (OperatorScreen.json) against which the windows are measured.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <string>

namespace apptest {

inline QApplication& TestApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    class ApplicationEnvironment final : public ::testing::Environment {
    public:
        explicit ApplicationEnvironment(QApplication* application) : application_(application) {}
        void TearDown() override {
            delete application_;
            application_ = nullptr;
        }

    private:
        QApplication* application_;
    };
#ifdef ORBELIN_TEST_SCREEN
    if (const char* platform = std::getenv("QT_QPA_PLATFORM");
        platform != nullptr && std::strcmp(platform, "offscreen") == 0)
        setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + ORBELIN_TEST_SCREEN).c_str(), 1);
#endif
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    auto* application = new QApplication(argc, argv);
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment(application));
    return *application;
}

}  // namespace apptest
