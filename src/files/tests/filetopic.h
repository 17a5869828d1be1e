#pragma once
// The "FILE_MANAGEMENT" topic of the file tests' servers. The server keeps its topic map for the
// life of the process (the first registration stays), so every test of the binary shares this one
// topic and points it at its own handler.

#include "controlapi_testsupport/pushserverfixture.h"

namespace FileManagementTest {

inline PushTest::ScriptedHandler& FileTopic()
{
    return PushTest::TopicHandler("FILE_MANAGEMENT");
}

} // namespace FileManagementTest
