/*
 * Builds the paths and ids by which the venue's groups, positions and speakers are addressed, and
 * holds the rules that depend on section or system group type. The path functions all go through
 * one joining template, and the parameter-name functions through one section switch. Section ids
 * are made and taken apart by a matching pair of functions, whose suffix texts must agree. Values
 * outside the known enumerators are logged and answered with a fallback instead of an exception.
 * The shared tables and constants are read-only.
 */
#include "vdmutils.h"

#include "venuekeys.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

namespace {

// The per-section name, or the MAINS one with the failure logged.
QString NameForSection(SectionType sectionType, const char* subs, const char* mains, const char* caller,
                       const char* failure)
{
    // There is no default label, so compilers that check switches over enums can report a new
    // enumerator; a value cast from an unknown number falls out to the log below. The subs name
    // comes before the mains name in the parameters, and since both are plain character pointers a
    // swapped call would still compile.
    switch (sectionType) {
    case SectionType::SUBS:
        return QString::fromLatin1(subs);
    case SectionType::MAINS:
        return QString::fromLatin1(mains);
    }
    TAVRIN_LOG(Error, caller, failure);
    return QString::fromLatin1(mains);
}

// The parts joined with "/", made at their full size at once: a group's or speaker's path is made
// at every read and write of its parameters (a member joining a group reads the group's name by
// it), and each "+" of a chain made and freed a text of its own.
template <class... Parts>
QString Joined(const Parts&... parts)
{
    QString path;
    // Counts one separator per part, one more than is used: "venue" and "name" reserve 5 + 4 + 2 =
    // 11 characters and fill 10.
    path.reserve((parts.size() + ...) + static_cast<qsizetype>(sizeof...(parts)));
    // The fold over the comma operator runs from left to right, so the flag is true for the first
    // part alone. An empty part still gets its separator: "venue" and an empty text give "venue/".
    bool first = true;
    const auto add = [&](const auto& part) {
        if (!first)
            path.append(QLatin1Char('/'));
        path.append(part);
        first = false;
    };
    (add(parts), ...);
    return path;
}

// A view of the literal, with no text of its own to allocate; it is the first segment of every
// path made below.
const QLatin1String Venue("venue");

} // namespace

namespace VDMUtils {

QString GetVenuePath(const QString& child)
{
    return Joined(Venue, child);
}

QString GetSystemGroupParamPath(const QString& systemGroupId, const QString& parameter)
{
    return Joined(Venue, QLatin1String(VenueKeys::SystemGroups), systemGroupId, parameter);
}

QString GetUserGroupParamPath(const QString& userGroupId, const QString& parameter)
{
    return Joined(Venue, QLatin1String(VenueKeys::UserGroups), userGroupId, parameter);
}

// A position is nested inside its group, so both ids are needed and their order matters: group id
// first, then position id, each after the key of its collection.
QString GetPositionParamPath(const QString& systemGroupId, const QString& positionId, const QString& parameter)
{
    return Joined(Venue, QLatin1String(VenueKeys::SystemGroups), systemGroupId, QLatin1String(VenueKeys::Positions),
                  positionId, parameter);
}

// Extends the position path by the devices key and the speaker id, giving eight segments with the
// parameter as the last.
QString GetSpeakerParamPath(const QString& systemGroupId, const QString& positionId, const QString& speakerId,
                            const QString& parameter)
{
    return Joined(Venue, QLatin1String(VenueKeys::SystemGroups), systemGroupId, QLatin1String(VenueKeys::Positions),
                  positionId, QLatin1String(VenueKeys::Devices), speakerId, parameter);
}

// Position "p1" with MAINS gives "p1_MAINS". ParsePositionSectionId reverses this, so the
// separator and suffix may only change in both.
QString GetPositionSectionId(const QString& positionId, SectionType sectionType)
{
    return positionId + QLatin1Char('_') + SectionTypeToString(sectionType);
}

// The same text as the position section id, so ParsePositionSectionId can read it too.
QString GetSubsectionId(const QString& positionId, SectionType sectionType)
{
    return GetPositionSectionId(positionId, sectionType);
}

// Returns true and fills both outputs only when the whole id is understood; on false they keep
// what the caller had in them.
bool ParsePositionSectionId(const QString& sectionId, QString& positionId, SectionType& sectionType)
{
    if (sectionId.isEmpty())
        return false;
    // The last underscore is taken because a position id may contain some itself: "a_b_SUBS"
    // splits at index 3 into "a_b" and SUBS.
    const qsizetype separator = sectionId.lastIndexOf(QLatin1Char('_'));
    // Covers a missing separator (-1), an empty position id ("_SUBS", index 0) and an empty type
    // ("p1_", index 2 of 3 characters). These return quietly, whereas an unknown type is logged.
    if (separator <= 0 || separator == sectionId.size() - 1)
        return false;
    const QString typeText = sectionId.mid(separator + 1);
    SectionType parsed;
    // The comparison is case-sensitive, so "p1_mains" is refused.
    if (typeText == QLatin1String("MAINS")) {
        parsed = SectionType::MAINS;
    } else if (typeText == QLatin1String("SUBS")) {
        parsed = SectionType::SUBS;
    } else {
        TAVRIN_LOG(
            Critical, "VDMUtils::ParsePositionSectionId",
            FormatLogMessage("ParsePositionSectionId() failed with unknown typeString: {}", typeText.toStdString()));
        return false;
    }
    positionId = sectionId.left(separator);
    sectionType = parsed;
    return true;
}

QString SectionTypeToString(SectionType sectionType)
{
    switch (sectionType) {
    case SectionType::SUBS:
        return QStringLiteral("SUBS");
    case SectionType::MAINS:
        return QStringLiteral("MAINS");
    }
    // The fallback is the bare number, which ParsePositionSectionId does not accept as a type.
    TAVRIN_LOG(Critical, "VDMUtils::SectionTypeToString", "SectionTypeToString() failed");
    return QString::number(static_cast<int32_t>(sectionType));
}

const std::array<SpeakerTypeSection, 9>& SpeakerTypeSections()
{
    // The row count is part of the type, here and in the return type, so adding a row means
    // raising the 9 in both and in the declaration.
    static const std::array<SpeakerTypeSection, 9> table{{
        {"ARRAY-MODEL-A", SectionType::MAINS},
        {"ARRAY-MODEL-B", SectionType::MAINS},
        {"POINT-MODEL-A", SectionType::MAINS},
        {"POINT-MODEL-B", SectionType::MAINS},
        {"POINT-MODEL-C", SectionType::MAINS},
        {"SUB-MODEL-A", SectionType::SUBS},
        {"SUB-MODEL-B", SectionType::SUBS},
        {"FLYSUB-MODEL-A", SectionType::SUBS},
        {"FLYSUB-MODEL-B", SectionType::SUBS},
    }};
    return table;
}

SectionType GetSectionTypeFromSpeakerType(const QString& speakerType)
{
    // An exact, case-sensitive match. An unlisted type is treated as MAINS, so a new subwoofer
    // type needs its row in the table to be counted as SUBS.
    for (const SpeakerTypeSection& row : SpeakerTypeSections())
        if (speakerType == QLatin1String(row.speakerType))
            return row.section;
    TAVRIN_LOG(Warning, "VDMUtils::GetSectionTypeFromSpeakerType",
               FormatLogMessage("GetSectionTypeFromSpeakerType() - Unknown speaker type: {} - defaulting to LINEARRAY",
                                speakerType.toStdString()));
    return SectionType::MAINS;
}

std::vector<SectionType> GetAllSectionTypes()
{
    return {SectionType::MAINS, SectionType::SUBS};
}

QString GetSpeakerCountParamNameForSection(SectionType sectionType)
{
    return NameForSection(sectionType, VenueKeys::DeviceCountSub, VenueKeys::DeviceCountLa,
                          "VDMUtils::GetSpeakerCountParamNameForSection",
                          "GetSpeakerCountParamNameForSection() failed");
}

QString GetSpeakerIdsParamNameForSection(SectionType sectionType)
{
    return NameForSection(sectionType, VenueKeys::SubDeviceIds, VenueKeys::DeviceIds,
                          "VDMUtils::GetSpeakerIdsParamNameForSection",
                          "GetSpeakerIdsParameterNameForSection() failed");
}

QString GetSpeakerTypeParamNameForSection(SectionType sectionType)
{
    return NameForSection(sectionType, VenueKeys::DeviceTypeSub, VenueKeys::DeviceTypeLa,
                          "VDMUtils::GetSpeakerTypeParamNameForSection", "GetSpeakerTypeParamNameForSection() failed");
}

std::vector<SectionType> GetOrderedSectionTypesForSystemGroup(int32_t systemGroupType)
{
    // The number is cast without a range check; an unknown one matches no case and gets the
    // MAINS-first order after the log. Both sections are returned in every case and only their
    // order differs, with SUBS leading for REPEATING_ARRAY.
    switch (static_cast<SystemGroupType>(systemGroupType)) {
    case SystemGroupType::REPEATING_ARRAY:
        return {SectionType::SUBS, SectionType::MAINS};
    case SystemGroupType::DISTRIBUTED_SUBWOOFER_ARRAY:
    case SystemGroupType::POINT_SOURCE:
        return {SectionType::MAINS, SectionType::SUBS};
    }
    TAVRIN_LOG(Error, "VDMUtils::GetOrderedSectionTypesForSystemGroup",
               "GetOrderedSectionTypesForSystemGroup() failed");
    return {SectionType::MAINS, SectionType::SUBS};
}

bool GetDefaultHardwareLinkedValueForSystemGroupType(int32_t systemGroupType)
{
    // Read together with IsHardwareLinkedParamConfigurableForSystemGroupType: REPEATING_ARRAY
    // starts linked and is not configurable, DISTRIBUTED_SUBWOOFER_ARRAY starts unlinked and is
    // configurable, and POINT_SOURCE starts unlinked and is not configurable.
    switch (static_cast<SystemGroupType>(systemGroupType)) {
    case SystemGroupType::REPEATING_ARRAY:
        return true;
    case SystemGroupType::DISTRIBUTED_SUBWOOFER_ARRAY:
    case SystemGroupType::POINT_SOURCE:
        return false;
    }
    TAVRIN_LOG(Critical, "VDMUtils::GetDefaultHardwareLinkedValueForSystemGroupType",
               "GetDefaultHardwareLinkedValueForSystemGroupType() failed");
    return false;
}

bool IsHardwareLinkedParamConfigurableForSystemGroupType(int32_t systemGroupType)
{
    switch (static_cast<SystemGroupType>(systemGroupType)) {
    case SystemGroupType::DISTRIBUTED_SUBWOOFER_ARRAY:
        return true;
    case SystemGroupType::REPEATING_ARRAY:
    case SystemGroupType::POINT_SOURCE:
        return false;
    }
    // An unknown type is reported as not configurable, matching the unlinked default it gets
    // above.
    TAVRIN_LOG(Critical, "VDMUtils::IsHardwareLinkedParamConfigurableForSystemGroupType",
               "IsHardwareLinkedParamConfigurableForSystemGroupType() failed");
    return false;
}

} // namespace VDMUtils
