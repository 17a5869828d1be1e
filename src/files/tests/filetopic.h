#pragma once
// The "FILE_MANAGEMENT" topic of the file tests' servers. The server keeps its topic map for the
// life of the process (the first registration stays), so every test of the binary shares this one
// topic and points it at its own handler.

#include "controlapi_testsupport/pushserverfixture.h"

namespace FileManagementTest {

inline PushTest::ScriptedHandler& FileTopic()
{
    static PushTest::ScriptedHandler topic;
    static const bool registered = [] {
        ControlApiServer::GetInstance().RegisterHandler("FILE_MANAGEMENT", &topic);
        return true;
    }();
    (void)registered;
    return topic;
}

} // namespace FileManagementTest
