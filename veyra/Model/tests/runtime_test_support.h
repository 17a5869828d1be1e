#pragma once
// The object model's tests use the shared test support: a fresh working folder per test and
// deadline polling.

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

namespace VeyraTest {

// Each test runs in a fresh temporary working folder, so relative stores ("./storage/...")
// land there and nothing leaks between cases.
using TempFolderTest = TestSupport::WorkingFolderTest;

using TestSupport::WaitFor;

} // namespace VeyraTest
