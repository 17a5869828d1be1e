// The control API tests need a Qt application object for event loops, sockets and threads.
#include "controlapiserver.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("malvent-tests");
    QCoreApplication::setApplicationName("controlapi_tests");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The process-wide server must stop while the Qt application still exists.
    ControlApiServer::GetInstance().Stop();
    return result;
}
