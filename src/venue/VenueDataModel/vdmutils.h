#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// The two sections into which the speakers of a position are divided. Other numbers are invalid
// section types; every function below says what it does with one.
enum class SectionType : int32_t {
    SUBS = 0,
    MAINS = 1,
};

// One row of the speaker-type table: a speaker model's device name and the section it belongs to.
struct SpeakerTypeSection {
    const char* speakerType;
    SectionType section;
};

// The venue's shared words for its tree: paths of the venue, system groups, user groups,
// positions and speakers; section ids; per-section parameter names; the section of each speaker
// type; the per-kind rules of system groups. Pure functions (apart from logging through the
// shared logger): no state, no check that a path or id exists. Any thread.
namespace VDMUtils {

// The builders only concatenate: no trimming, escaping or check for "/" or empty parts. A
// parameter may itself hold several segments.
// "venue/" + child.
QString GetVenuePath(const QString& child);
// "venue/systemgroups/<group>/<parameter>".
QString GetSystemGroupParamPath(const QString& systemGroupId, const QString& parameter);
// "venue/usergroups/<group>/<parameter>".
QString GetUserGroupParamPath(const QString& userGroupId, const QString& parameter);
// "venue/systemgroups/<group>/positions/<position>/<parameter>".
QString GetPositionParamPath(const QString& systemGroupId, const QString& positionId, const QString& parameter);
// "venue/systemgroups/<group>/positions/<position>/devices/<speaker>/<parameter>".
QString GetSpeakerParamPath(const QString& systemGroupId, const QString& positionId, const QString& speakerId,
                            const QString& parameter);

// Position id + "_" + SectionTypeToString(section type); an invalid type still gives an id.
QString GetPositionSectionId(const QString& positionId, SectionType sectionType);
// The same as GetPositionSectionId.
QString GetSubsectionId(const QString& positionId, SectionType sectionType);
// Splits at the last "_" (position ids may hold "_"); the type part must be exactly "MAINS" or
// "SUBS" (an other one logs Critical). False, with both outputs untouched, for an empty id, no
// "_", an "_" first or last, or an unknown type part.
bool ParsePositionSectionId(const QString& sectionId, QString& positionId, SectionType& sectionType);
// "MAINS", "SUBS", or for an invalid value (logged Critical) its decimal text.
QString SectionTypeToString(SectionType sectionType);
// The section of a speaker model's device name, matched exactly against the speaker-type table;
// an unknown type (logged Warning) is MAINS.
SectionType GetSectionTypeFromSpeakerType(const QString& speakerType);
// MAINS, SUBS.
std::vector<SectionType> GetAllSectionTypes();
// The table GetSectionTypeFromSpeakerType reads: the line arrays, the full-range point sources,
// the ground-stacked subwoofers, the flyable subwoofers, in that order.
const std::array<SpeakerTypeSection, 9>& SpeakerTypeSections();

// Names of a position's per-section parameters ("deviceids"/"subdeviceids" are system-group
// parameters). An invalid section type is logged (Error) and gives the MAINS name.
QString GetSpeakerCountParamNameForSection(SectionType sectionType);
QString GetSpeakerIdsParamNameForSection(SectionType sectionType);
QString GetSpeakerTypeParamNameForSection(SectionType sectionType);

// Per-kind rules of system groups (the "grouptype" number); other numbers, 2 included, are
// logged and behave as a group listing MAINS first that is neither linked nor configurable.
// The order in which a position of the group lists its sections: SUBS first for a repeating array.
std::vector<SectionType> GetOrderedSectionTypesForSystemGroup(int32_t systemGroupType);
// True for a repeating array only.
bool GetDefaultHardwareLinkedValueForSystemGroupType(int32_t systemGroupType);
// True for a distributed subwoofer array only.
bool IsHardwareLinkedParamConfigurableForSystemGroupType(int32_t systemGroupType);

} // namespace VDMUtils
