#pragma once
// For test programs whose code under test writes beside itself ("./storage/EventLog.db", the
// client log): including this header anywhere in the program runs the whole process in a
// temporary working folder of its own, removed at the end, so nothing lands in the folder the
// tests were started from.

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace TestSupport {

class ProcessWorkFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        _previous = std::filesystem::current_path();
        _folder = std::make_unique<TempFolder>("malvent-work");
        std::filesystem::current_path(_folder->Path());
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::current_path(_previous, ignored);
        _folder.reset();
    }

private:
    std::filesystem::path _previous;
    std::unique_ptr<TempFolder> _folder;
};

// One registration per process, however many files include this header.
inline const bool kProcessWorkFolderRegistered = (::testing::AddGlobalTestEnvironment(new ProcessWorkFolder), true);

} // namespace TestSupport
