#pragma once

#include <QHash>
#include <QString>

#include <cstdint>

// The fixed texts by which the venue code addresses the venue tree and the devices: schema keys,
// configuration-setting paths, device parameter paths and fixed ids, and the system-group kinds.
// Program-wide constants, read-only: any thread may read them.
namespace VenueKeys {

// Full venue paths of configuration settings.
inline constexpr char NextArrayIndexPath[] = "venue/configsettings/nextarrayindex";
inline constexpr char SpeakerIndexPath[] = "venue/configsettings/speakerindex";
inline constexpr char NextSubwooferIndexPath[] = "venue/configsettings/nextsubwooferindex";

// Object-model paths on a device.
inline constexpr char DeviceClassNamePath[] = "/configuration/device/classname";
inline constexpr char DeviceNamePath[] = "/configuration/device/name";
inline constexpr char HighPassEnablePath[] = "/Speaker/High Pass Enable";
inline constexpr char SpeakerModePath[] = "/Speaker/Mode";
inline constexpr char LowPassFrequencyPath[] = "/Speaker/Low Pass Frequency";
inline constexpr char PolarPatternPath[] = "/Speaker/Polar Pattern";
inline constexpr char GroupingGroup1ParametersPath[] = "/Grouping/Groups/1/Parameters";
inline constexpr char GroupingGroup2ParametersPath[] = "/Grouping/Groups/2/Parameters";
inline constexpr char GroupingGroup3ParametersPath[] = "/Grouping/Groups/3/Parameters";
inline constexpr char GroupingGroup4ParametersPath[] = "/Grouping/Groups/4/Parameters";

// Keys of the venue schema.
inline constexpr char SystemGroups[] = "systemgroups";
inline constexpr char UserGroups[] = "usergroups";
inline constexpr char SystemGroupName[] = "name";
inline constexpr char GroupType[] = "grouptype";
inline constexpr char DeviceIds[] = "deviceids";
inline constexpr char SubDeviceIds[] = "subdeviceids";
inline constexpr char GroupColor[] = "groupcolor";
inline constexpr char Symmetry[] = "symmetry";
inline constexpr char HwLinked[] = "hwlinked";
inline constexpr char ImportGuid[] = "importguid";
inline constexpr char ImportHash[] = "importhash";
inline constexpr char SystemType[] = "systemtype";
inline constexpr char ArrayCount[] = "arraycount";
inline constexpr char Configuration[] = "configuration";
inline constexpr char Positions[] = "positions";
inline constexpr char PositionName[] = "name";
inline constexpr char ArrayType[] = "arraytype";
inline constexpr char Orientation[] = "orientation";
inline constexpr char XPos[] = "xpos";
inline constexpr char YPos[] = "ypos";
inline constexpr char DeviceTypeLa[] = "devicetypela";
inline constexpr char DeviceTypeSub[] = "devicetypesub";
inline constexpr char DeviceCountLa[] = "devicecountla";
inline constexpr char DeviceCountSub[] = "devicecountsub";
inline constexpr char SymmetricPositionGuid[] = "symmetricpositionguid";
inline constexpr char Devices[] = "devices";
inline constexpr char SymmetricCircuitGuid[] = "symmetriccircuitguid";
inline constexpr char UserGroupName[] = "name";
inline constexpr char Speakers[] = "speakers";
inline constexpr char Index[] = "index";

// The id of the action-group executor as a parameter source.
inline constexpr char ActionGroupModelId[] = "12b9ccf2-4db3-4b95-8af7-7e3f0c78d135";

// The lowest design-file version that SGF import takes, compared as a dotted version number.
inline constexpr char SgfVersionThreshold[] = "2.1";

} // namespace VenueKeys

// The group id that stands for the whole venue wherever groups are named by id.
inline constexpr char VENUE_GUID[] = "VENUE_GUID";

// The kind of a system group, its "grouptype" number. 2 is no kind.
enum class SystemGroupType : int32_t {
    REPEATING_ARRAY = 0,
    DISTRIBUTED_SUBWOOFER_ARRAY = 1,
    POINT_SOURCE = 3,
};

// A system group's configuration as inspected from its positions and speakers, its
// "configuration" number; the schema's enum adds "Invalid" (6) as the default.
enum class SystemGroupConfiguration : int32_t {
    MAINS = 0,
    MIXED = 1,
    SUBS_SUSPENDED = 2,
    SUBS_DIST_SINGLE_ROW = 3,
    SUBS_DIST = 4,
    POINT_SOURCE = 5,
};

// The kinds by their names ("REPEATING_ARRAY", ...), matched exactly.
const QHash<QString, int32_t>& SystemGroupTypeByName();
// The kinds by the capability library's product ids ("orvex.malvent.repeatingarray", ...).
const QHash<QString, int32_t>& SystemGroupTypeByProductId();
// The display names by kind number: 0 "Array", 1 "Subwoofer Array", 3 "Point Source".
const QHash<int32_t, QString>& SystemGroupTypeDisplayNames();
