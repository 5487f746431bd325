// Where the store lives by default: the XDG data folder, else the home folder's.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/prefs/Prefs.h"

namespace Tarnivo {
namespace {

// Sets or unsets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

struct PathCase {
    const char* name;
    const char* xdg;   // nullptr: unset
    const char* home;  // nullptr: unset
    const char* want;  // nullptr: the account's home folder from the password database
};

class PrefsDefaultPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(PrefsDefaultPath, Picks) {
    const auto& c = GetParam();
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    std::string want;
    if (c.want) {
        want = c.want;
    } else {
        const passwd* user = ::getpwuid(::getuid());
        ASSERT_NE(user, nullptr);
        want = std::string(user->pw_dir) + "/.local/share/tarnivo/prefs.json";
    }
    EXPECT_EQ(Prefs::DefaultPath(), want);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, PrefsDefaultPath,
    ::testing::Values(
        PathCase{"XdgSet", "/data/xdg", "/home/rider", "/data/xdg/tarnivo/prefs.json"},
        PathCase{"XdgUnset", nullptr, "/home/rider", "/home/rider/.local/share/tarnivo/prefs.json"},
        PathCase{"XdgEmpty", "", "/home/rider", "/home/rider/.local/share/tarnivo/prefs.json"},
        PathCase{"XdgRelativeIsIgnored", "data", "/home/rider",
                 "/home/rider/.local/share/tarnivo/prefs.json"},
        PathCase{"NoHomeUsesTheAccount", nullptr, nullptr, nullptr},
        PathCase{"EmptyHomeUsesTheAccount", nullptr, "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Tarnivo
