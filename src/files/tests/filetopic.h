#pragma once
// The topic "FILE_MANAGEMENT" of the push tests: the server keeps its topic map for the life of
// the process, so one scripted handler is registered once and each test points it at its own.

#include "controlapi_testsupport/pushserverfixture.h"

namespace FileManagementTest {

inline PushTest::ScriptedHandler& FileTopic()
{
    return PushTest::TopicHandler("FILE_MANAGEMENT");
}

} // namespace FileManagementTest
