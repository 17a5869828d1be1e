/*
 * Keeps one unowned context pointer in an atomic, so threads may read and replace it concurrently.
 */
#include "gatewayiocontext.h"

#include <atomic>

namespace {
std::atomic<boost::asio::io_context*> g_context{nullptr};
}

boost::asio::io_context* GatewayIoContext()
{
    return g_context.load();
}

void SetGatewayIoContext(boost::asio::io_context* context)
{
    g_context.store(context);
}
