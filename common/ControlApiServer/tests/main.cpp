// The control API tests need a Qt application object for event loops, sockets and threads.
#include "controlapiserver.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
// Qt is not built with ThreadSanitizer, so the locks inside Qt's library are invisible to it and
// a few of Qt's own internals look racy: its posted-event lists, the wait conditions of finishing
// threads, the wake-up descriptor of a finished thread's event loop. Only those Qt functions are
// named; every access of our code is still checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:QArrayData::reallocateUnaligned\n"
           "race:QWaitCondition::~QWaitCondition\n"
           "race:QThreadPipe::\n";
}
// The wire-format test starts a Python client: fork followed by exec.
extern "C" const char* __tsan_default_options()
{
    return "die_after_fork=0";
}
#endif

int main(int argc, char** argv)
{
#if defined(__SANITIZE_THREAD__)
    // Qt's own event dispatcher, whose internals the suppressions above can name.
    qputenv("QT_NO_GLIB", "1");
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("malvent-tests");
    QCoreApplication::setApplicationName("controlapi_tests");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The process-wide server must stop while the Qt application still exists.
    ControlApiServer::GetInstance().Stop();
    return result;
}
