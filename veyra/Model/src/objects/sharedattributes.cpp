/*
 * Reads each attribute record of one stream once and, when the same position comes up again, skips
 * the record's length and hands out the kept attribute.
 */
#include "objects/sharedattributes.h"

#include "parameters/attributebase.h"
#include "values/modelstream.h"

namespace Veyra {

SharedAttributes::SharedAttributes(const ModelStream& stream) : stream(&stream)
{
    begin = stream.unreadBytes(total);
}

SharedAttributes::~SharedAttributes() = default;

const AttributeBase* SharedAttributes::take(ModelStream& from, const Reader& read)
{
    if (&from != stream)
        return nullptr;
    std::uint32_t before = 0;
    const unsigned char* at = from.unreadBytes(before);
    // The unread part must still end where it did at construction: with total 100 and 60 bytes
    // left, the position must be begin + 40.
    if (!at || !begin || at < begin || at + before != begin + total)
        return nullptr;
    if (const auto found = records.find(at); found != records.end() && found->second.length <= before) {
        from.skip(found->second.length);
        return found->second.attribute.get();
    }
    std::unique_ptr<AttributeBase> attribute = read();
    std::uint32_t after = 0;
    from.unreadBytes(after);
    Record& record = records[at];
    record.attribute = std::move(attribute);
    record.length = before - after;
    return record.attribute.get();
}

} // namespace Veyra
