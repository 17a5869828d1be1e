/*
 * Turns a storage status into its display text by using the status number as an index into a fixed
 * table.
 */
#include "storage/istorage.h"

namespace Quenta {

IStorage::~IStorage() = default;

std::string StorageStatusText(IStorage::STATUS status)
{
    // The order must follow the enum's numbers: InvalidFormat is 4, so its text is the fifth
    // entry.
    static const char* const texts[] = {
        "Path OK",
        "Path Readonly",
        "Path Writeonly",
        "Invalid Path",
        "Invalid Format",
        "Invalid Format syntax",
        "Value Out Of Range/Invalid Value",
        "Path Locked",
        "Path Disabled",
        "Path Constant",
        "Path Read/Write",
        "Invalid Access",
        "Path No Subscribe",
        "Attribute Disabled",
    };
    const int index = static_cast<int>(status);
    if (index < 0 || index >= static_cast<int>(sizeof(texts) / sizeof(texts[0])))
        return std::string();
    return texts[index];
}

} // namespace Quenta
