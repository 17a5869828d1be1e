#pragma once

#include <string_view>

namespace Quenta {

// The compact body every sender of this library writes for a data block,
// {"blockno":N,"data":"<Base64>"}, with blanks before it and line ends after it: its number's
// digits and its data, read without a JSON parser. False for any other text, which is then
// left to one. Stateless; any thread.
bool ReadCompactBlockBody(std::string_view text, std::string_view& number, std::string_view& data);

} // namespace Quenta
