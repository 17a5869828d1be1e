#pragma once

namespace boost::asio {
class io_context;
}

// The I/O context the gateway's sessions and posted steps run on: the one the bridge hands to
// the gateway at start (its driver's thread runs it). Null until set; a test sets its own.
boost::asio::io_context* GatewayIoContext();
void SetGatewayIoContext(boost::asio::io_context* context);
