// The lock-step setting on its own, as the environment gives it: unset, taken, refused, and an
// entry far longer than any number, which is cut before it is read.

#include "bridge/lockstepsetting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using Veyra::LockStepSetting;

TEST(LockStepSetting, TheEnvironmentGivesTheTimeOutOrTheDefault)
{
    const char* before = std::getenv(LockStepSetting::kSetting);
    const std::string saved = before ? before : "";
    const struct {
        const char* text; // null: unset
        unsigned expected;
    } cases[] = {
        {nullptr, LockStepSetting::kDefaultMs}, {"20000", 20000},
        {" 5000\t", LockStepSetting::kMinMs},   {"70000", LockStepSetting::kDefaultMs},
        {"soon", LockStepSetting::kDefaultMs},
    };
    for (const auto& c : cases) {
        if (c.text)
            ::setenv(LockStepSetting::kSetting, c.text, 1);
        else
            ::unsetenv(LockStepSetting::kSetting);
        EXPECT_EQ(LockStepSetting::FromEnvironment(), c.expected) << (c.text ? c.text : "(unset)");
    }
    const std::string endless = "3" + std::string(100000, '0');
    ::setenv(LockStepSetting::kSetting, endless.c_str(), 1);
    EXPECT_EQ(LockStepSetting::FromEnvironment(), LockStepSetting::kDefaultMs);
    if (before)
        ::setenv(LockStepSetting::kSetting, saved.c_str(), 1);
    else
        ::unsetenv(LockStepSetting::kSetting);
}

} // namespace
