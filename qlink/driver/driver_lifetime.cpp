// The library's one driver and its exported lifetime functions.

#include "driver/quentadriver.h"

#include <boost/asio/io_context.hpp>

#include <memory>
#include <mutex>

namespace Quenta {

namespace {

struct Singleton {
    std::mutex lock;
    std::shared_ptr<QuentaDriver> driver;
    std::shared_ptr<boost::asio::io_context> libraryContext;
};

Singleton& TheSingleton()
{
    static Singleton singleton;
    return singleton;
}

} // namespace

IQuentaDriver* CreateDriver(boost::asio::io_context& ioContext)
{
    Singleton& s = TheSingleton();
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.driver)
        s.driver = std::make_shared<QuentaDriver>(ioContext);
    return s.driver.get();
}

IQuentaDriver* CreateDriver()
{
    Singleton& s = TheSingleton();
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.driver) {
        if (!s.libraryContext)
            s.libraryContext = std::make_shared<boost::asio::io_context>();
        s.driver = std::make_shared<QuentaDriver>(*s.libraryContext);
    }
    return s.driver.get();
}

void DestroyDriver()
{
    std::shared_ptr<QuentaDriver> driver;
    {
        Singleton& s = TheSingleton();
        std::lock_guard<std::mutex> lock(s.lock);
        driver = s.driver;
    }
    if (driver)
        driver->Shutdown();
}

void DeleteDriver()
{
    std::shared_ptr<QuentaDriver> driver;
    std::shared_ptr<boost::asio::io_context> context;
    {
        Singleton& s = TheSingleton();
        std::lock_guard<std::mutex> lock(s.lock);
        driver = std::move(s.driver);
        context = std::move(s.libraryContext);
    }
    driver.reset();
    if (context && !context->stopped())
        context->stop();
}

void GetVersionInfo(VersionInfo& info)
{
    info.version = "1.16.1.26";
    info.branch = "HEAD";
#ifdef QLINK_SOURCE_REVISION
    info.revision = QLINK_SOURCE_REVISION;
#else
    info.revision = std::string(40, '0');
#endif
#ifdef QLINK_BUILD_MACHINE
    info.machine = QLINK_BUILD_MACHINE;
#else
    info.machine = "localhost";
#endif
    info.date = "Feb 25 2025";
    info.time = "09:55:36";
    info.major = 1;
    info.minor = 16;
    info.patch = 1;
    info.build = 26;
}

} // namespace Quenta
