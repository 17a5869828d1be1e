/*
 * Holds the tables that turn a system group's kind name or product id into its number, and the
 * number into display text. Each is built on first use and then shared by reference.
 */
#include "venuekeys.h"

namespace {

// A scoped enum does not convert to an integer by itself; plain numbers let a stored "grouptype"
// be looked up directly.
constexpr int32_t Number(SystemGroupType type)
{
    return static_cast<int32_t>(type);
}

} // namespace

const QHash<QString, int32_t>& SystemGroupTypeByName()
{
    static const QHash<QString, int32_t> table{
        {QStringLiteral("REPEATING_ARRAY"), Number(SystemGroupType::REPEATING_ARRAY)},
        {QStringLiteral("DISTRIBUTED_SUBWOOFER_ARRAY"), Number(SystemGroupType::DISTRIBUTED_SUBWOOFER_ARRAY)},
        {QStringLiteral("POINT_SOURCE"), Number(SystemGroupType::POINT_SOURCE)},
    };
    return table;
}

const QHash<QString, int32_t>& SystemGroupTypeByProductId()
{
    // The three tables cover the same kinds, so a new kind needs a row in each.
    static const QHash<QString, int32_t> table{
        {QStringLiteral("orvex.malvent.repeatingarray"), Number(SystemGroupType::REPEATING_ARRAY)},
        {QStringLiteral("orvex.malvent.subwooferarray"), Number(SystemGroupType::DISTRIBUTED_SUBWOOFER_ARRAY)},
        {QStringLiteral("orvex.malvent.pointsource"), Number(SystemGroupType::POINT_SOURCE)},
    };
    return table;
}

const QHash<int32_t, QString>& SystemGroupTypeDisplayNames()
{
    static const QHash<int32_t, QString> table{
        {Number(SystemGroupType::REPEATING_ARRAY), QStringLiteral("Array")},
        {Number(SystemGroupType::DISTRIBUTED_SUBWOOFER_ARRAY), QStringLiteral("Subwoofer Array")},
        {Number(SystemGroupType::POINT_SOURCE), QStringLiteral("Point Source")},
    };
    return table;
}
