#pragma once

#include <functional>
#include <string_view>

namespace TavrinShared {

// Stand-in for the platform's debugger channel, which Linux does not have: text handed to it
// goes to an installable sink, a no-op by default. Any thread may call both functions.
using DebugOutputSink = std::function<void(std::u16string_view)>;

void OutputDebugString(std::u16string_view text);
// Replaces the sink; an empty function restores the no-op.
void SetOutputDebugStringSink(DebugOutputSink sink);

} // namespace TavrinShared
