#pragma once

#include "values/veyraexception.h"

#include <functional>
#include <string>

namespace VeyraTest {

// The text of the model exception an action throws (caught by the base, as every handler
// does), or "nothing thrown".
inline std::string thrownText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Veyra::VeyraException& e) {
        return e.what();
    }
    return "nothing thrown";
}

} // namespace VeyraTest
