#pragma once

#include <functional>
#include <string>

// How sources, venue containers and the model client deliver a value: (parameter path, value
// text in the subscribed format), both UTF-8. Called on the thread that changed the value.
using ValueCallback = std::function<void(std::string path, std::string value)>;
