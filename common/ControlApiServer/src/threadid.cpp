/*
 * Gets the text through the thread id's own stream output operator.
 */
#include "threadid.h"

#include <sstream>
#include <thread>

std::string CurrentThreadId()
{
    std::ostringstream text;
    text << std::this_thread::get_id();
    return text.str();
}
