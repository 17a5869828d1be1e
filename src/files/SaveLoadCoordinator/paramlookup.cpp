/*
 * Carries the name and value pairs of an old project list over to venue nodes or device
 * parameters. A factory first builds the table for one kind of list; a list method then reads the
 * pairs in order, turns each value into text and hands it to the single-value method, which finds
 * the path and writes through the executor or the model. A dropped name ends there silently and an
 * unknown one with a warning, so neither stops the pairs after it. The setters only read the
 * table, so the order of pairs matters to the target alone.
 */
#include "SaveLoadCoordinator/paramlookup.h"

#include "fsinternal.h"

#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueDataModel/venuemodelid.h"

#include "modelcontract/interfaces/imodelinterface.h"

#include <QJsonArray>

#include <cstdio>
#include <stdexcept>

namespace {

// These are the codes the executor takes beside a venue value. The device path never uses them,
// since the model gets the word "variant" instead.
constexpr int32_t StringFormat = 4;
constexpr int32_t NumberFormat = 1;

// The string format is the default, so the early return for strings in ReadPair needs no
// assignment; the numeric path must set its own.
struct ValueText {
    QString name;
    QString text;
    int32_t format = StringFormat;
};

// A pair as the old format stores it. A number is written with "%f"; an old boolean as 1 or 0; any
// other value reads as the number 0.
ValueText ReadPair(const QJsonValue& pair)
{
    // Qt answers a wrong type or a missing index with an empty or undefined value, so a malformed
    // pair does not fail here. It comes out with an empty name, which no table maps, and ends as a
    // warning in the setter.
    const QJsonArray entry = pair.toArray();
    ValueText out;
    out.name = entry.at(0).toString();
    const QJsonValue value = entry.at(1);
    if (value.isString()) {
        out.text = value.toString();
        return out;
    }
    // Null, arrays, objects and a missing second element match neither branch below and keep this
    // 0, so they go over as "0.000000" in the number format.
    double number = 0.0;
    if (value.isDouble())
        number = value.toDouble();
    else if (value.isBool())
        number = value.toBool() ? 1.0 : 0.0;
    // The largest finite double takes 309 digits before the point; with sign, point, six decimals
    // and terminator that is 318 characters, so "%f" is never cut short here.
    char buffer[512];
    // Six decimals are kept: 2.5 becomes "2.500000", true becomes "1.000000", and 0.0000004 rounds
    // to "0.000000".
    std::snprintf(buffer, sizeof buffer, "%f", number);
    out.text = QString::fromLatin1(buffer);
    out.format = NumberFormat;
    return out;
}

// The list's pairs, as many as the file check let through.
QJsonArray Pairs(const QJsonObject& valueList)
{
    // A list without a "value" array gives an empty one, so the callers' loops then do nothing and
    // report nothing.
    return valueList.value(QStringLiteral("value")).toArray();
}

} // namespace

// Sends one value to the node its old name maps to. Ignored names are tested before the lookup, so
// a name both ignored and mapped is dropped. An unmapped name costs a warning and only that value.
void ParamLookup::SetVenueParameter(VenueModelExecutor& executor, const QString& name, const QString& value,
                                    int32_t format)
{
    if (ignored.count(name))
        return;
    const auto entry = lookup.find(name);
    if (entry == lookup.end()) {
        FS_LOG(Warning, "ParamLookup::SetVenueParameter", "older: venue parameter mapping missing for name {} {}", name,
               value);
        return;
    }
    // Only std::out_of_range is turned into a warning, which lets the rest of the list go on.
    // Another exception type leaves this method and ends the caller's loop over the pairs. The
    // value is logged after the call, so a logged value is one the executor took without throwing.
    try {
        executor.SetParameter(VenueModelId, entry->second.toStdString(), format, value.toStdString());
        if (logValues)
            FS_LOG(Information, "ParamLookup::SetVenueParameter", "older: VDMparam {} {}", entry->second, value);
    } catch (const std::out_of_range& error) {
        FS_LOG(Warning, "ParamLookup::SetVenueParameter", "Trouble sending VDM parameter {} {}", name, error.what());
    }
}

// The device counterpart of SetVenueParameter. The table holds paths relative to a device, so the
// device is passed separately and one table can serve several devices.
void ParamLookup::SetXParameter(IModelInterface* model, const QString& name, const QString& deviceId,
                                const QString& value)
{
    if (ignored.count(name))
        return;
    const auto entry = lookup.find(name);
    if (entry == lookup.end()) {
        FS_LOG(Warning, "ParamLookup::SetXParameter", "older: veyra mapping missing for name {} {}", name, value);
        return;
    }
    try {
        // Only the write depends on the model. Without one, the lookup still runs and unmapped
        // names are still reported.
        if (model)
            model->SetParameter(deviceId.toStdString(), entry->second.toStdString(), value.toStdString(), "variant");
        if (logValues)
            FS_LOG(Information, "ParamLookup::SetXParameter", "older: Xparam {} {}", entry->second, value);
    } catch (const std::out_of_range& error) {
        FS_LOG(Warning, "ParamLookup::SetXParameter", "Trouble sending Veyra parameter {} {}", name, error.what());
    }
}

void ParamLookup::SetVenueParameters(VenueModelExecutor& executor, const QJsonObject& valueList)
{
    // A name that occurs twice is sent twice, in list order, so the later pair is the last one the
    // executor sees.
    for (const QJsonValue& pair : Pairs(valueList)) {
        const ValueText value = ReadPair(pair);
        SetVenueParameter(executor, value.name, value.text, value.format);
    }
}

void ParamLookup::SetXParameters(IModelInterface* model, const QJsonObject& valueList, const QString& deviceId)
{
    for (const QJsonValue& pair : Pairs(valueList)) {
        // The format found by ReadPair is left unused here, because a device value goes over as
        // text whether it was a string or a number.
        const ValueText value = ReadPair(pair);
        SetXParameter(model, value.name, deviceId, value.text);
    }
}

ParamLookup ParamLookup::ConfigurationSettings()
{
    ParamLookup table(false);
    const QString base = QStringLiteral("venue/configsettings/");
    // The first entry must spell out std::pair: the element type of the list is deduced from it,
    // and the plain braces after it only convert to that type. Keep it when reordering or when
    // putting a new entry in front.
    for (const auto& [name, leaf] : {std::pair{"MuteProtection", "muteprotection"},
                                     {"AmbientTemperatureCelsius", "ambienttemperaturecelsius"},
                                     {"AmbientTemperatureFahrenheit", "ambienttemperaturefahrenheit"},
                                     {"AppVersion", "appversion"},
                                     {"NextArrayIndex", "nextarrayindex"},
                                     {"NextSubwooferIndex", "nextsubwooferindex"},
                                     {"SpeakerIndex", "speakerindex"}})
        table.Add(QString::fromLatin1(name), base + QString::fromLatin1(leaf));
    // These names are expected in the list but have no path here. Without the Ignore calls each
    // would log a missing mapping on load.
    for (const char* name : {"EqTreeviewStates", "DeleteSelectedObject", "SystemGroupIds", "VenueVersion"})
        table.Ignore(QString::fromLatin1(name));
    return table;
}

ParamLookup ParamLookup::Device()
{
    // Logging is on for this table, so each value written leaves an information line; the EQ and
    // filter tables, with many more or repeated names, keep it off.
    ParamLookup table(true);
    // The paths start with a slash because they are relative to the device. "Level" and "Delay" go
    // to the Group 4 slots of gain and delay, and the two mutes to separate channels: "LowMute" to
    // Ch-1, "HiMute" to Ch-2. The four filter names fill the parameters of grouping groups 1 to 4,
    // in the order venue, template, container, section.
    for (const auto& [name, path] : {std::pair{"Preset_RA", "/Speaker/High Pass Enable"},
                                     {"Preset_RA_Mode", "/Speaker/Mode"},
                                     {"Preset_SUB", "/Speaker/Low Pass Frequency"},
                                     {"Preset_SUB_Mode", "/Speaker/Polar Pattern"},
                                     {"Ambient_Temperature_Celsius", "/Audio/User/Delay/Actual Ambient TempC"},
                                     {"Level", "/Audio/User/Gain/Group 4/Actual Level"},
                                     {"Delay", "/Audio/User/Delay/Group 4/Actual ms"},
                                     {"LowMute", "/Audio/User/Ch-1/Mute/Mute"},
                                     {"HiMute", "/Audio/User/Ch-2/Mute/Mute"},
                                     {"Polarity", "/Audio/User/Gain/Polarity"},
                                     {"ContainerName", "/configuration/device/container"},
                                     {"DeviceName", "/configuration/device/name"},
                                     {"DeviceLabel", "/configuration/device/label"},
                                     {"DeviceFingerprint", "/configuration/device/fingerprint"},
                                     {"SG_NoiseType", "/Audio/User/Signal Generator/Signal Type"},
                                     {"SG_SineFrequency", "/Audio/User/Signal Generator/Frequency"},
                                     {"SG_Level", "/Audio/User/Signal Generator/Level"},
                                     {"Delay_Enable", "/Audio/User/Delay/Enable"},
                                     {"LCD_Autodim_Enable", "/LCD Panel/Auto Dim Enable"},
                                     {"LCD_Autodim_Timeout", "/LCD Panel/Auto Dim Timeout"},
                                     {"LCD_Display_Brightness", "/LCD Panel/Brightness Level"},
                                     {"LCD_Lock_Frontpanel", "/LCD Panel/Front Panel Lockout"},
                                     {"Amplifier_Sleep", "/Amplifier/Sleep"},
                                     {"Amplifier_Autosleep_Mode", "/Amplifier/Sleep Mode/Enable"},
                                     {"Amplifier_Threshold", "/Amplifier/Sleep Mode/Threshold"},
                                     {"Amplifier_Time", "/Amplifier/Sleep Mode/Time"},
                                     {"Amplifier_Status", "/Amplifier/Sleep Mode/Status"},
                                     {"ASC_Enable", "/Audio/User/ASC/Enable"},
                                     {"ASC_Active", "/Audio/User/ASC/Active"},
                                     {"ASC_Level", "/Audio/User/ASC/Level"},
                                     {"TDC_Enable", "/Audio/User/TDC/Enable"},
                                     {"TDC_Active", "/Audio/User/TDC/Active"},
                                     {"TDC_Level", "/Audio/User/TDC/Level"},
                                     {"EQ_MasterEnable", "/Audio/User/PEQ/Master Enable"},
                                     {"VenueFilter", "/Grouping/Groups/1/Parameters"},
                                     {"TemplateFilter", "/Grouping/Groups/2/Parameters"},
                                     {"ContainerFilter", "/Grouping/Groups/3/Parameters"},
                                     {"SectionFilter", "/Grouping/Groups/4/Parameters"}})
        table.Add(QString::fromLatin1(name), QString::fromLatin1(path));
    // The delay time reaches the device through "Delay" alone, in the path that ends in "Actual
    // ms"; the same list's feet and meter entries are dropped without a warning.
    table.Ignore(QStringLiteral("Delay_Feet"));
    table.Ignore(QStringLiteral("Delay_Meter"));
    return table;
}

ParamLookup ParamLookup::EqBands()
{
    ParamLookup table(false);
    // Bands count from 1 to 24 with seven settings each, 168 names in all. Band 3 with "Gain" maps
    // "Band3_Gain" to "/Audio/User/PEQ/Band 3/Gain"; note the space that only the path has. A name
    // such as "Band25_Gain" is unmapped and ends as a warning.
    for (int band = 1; band <= 24; ++band)
        for (const char* suffix : {"Gain", "Frequency", "Q", "Enable", "Type", "Slope", "Active"})
            table.Add(QStringLiteral("Band%1_%2").arg(band).arg(QLatin1String(suffix)),
                      QStringLiteral("/Audio/User/PEQ/Band %1/%2").arg(band).arg(QLatin1String(suffix)));
    return table;
}

namespace {

// Both filter lists use the same bare names, such as "Frequency", and the map holds one path per
// name. Low pass and high pass therefore need a table each; in a shared one the second filter
// would replace the paths of the first.
ParamLookup FilterTable(const QString& filter)
{
    ParamLookup table(false);
    for (const char* suffix : {"Frequency", "Enable", "Active"})
        table.Add(QString::fromLatin1(suffix), "/Audio/User/PEQ/" + filter + "/" + QString::fromLatin1(suffix));
    return table;
}

} // namespace

ParamLookup ParamLookup::LowPass()
{
    return FilterTable(QStringLiteral("LPF"));
}

ParamLookup ParamLookup::HighPass()
{
    return FilterTable(QStringLiteral("HPF"));
}

// The group's key is built into the paths, so a table fits one group only. With key "7",
// "SystemGroupName" maps to "venue/systemgroups/7/name".
ParamLookup ParamLookup::SystemGroup(const QString& groupKey)
{
    ParamLookup table(true);
    const QString group = "venue/systemgroups/" + groupKey + "/";
    // "Guid" and "SystemGroupImportId" both lead to "importguid". If a list holds both, both are
    // sent, and the one later in the list comes last.
    for (const auto& [name, leaf] : {std::pair{"SystemGroupName", "name"},
                                     {"SystemGroupColor", "groupcolor"},
                                     {"SystemGroupSymmetry", "symmetry"},
                                     {"ArrayCount", "arraycount"},
                                     {"SystemType", "systemtype"},
                                     {"Guid", "importguid"},
                                     {"SystemGroupImportId", "importguid"},
                                     {"DeviceIDs", "deviceids"},
                                     {"subdeviceids", "subdeviceids"},
                                     {"SystemGroupType", "grouptype"},
                                     {"SystemGroupHWLinked", "hwlinked"}})
        table.Add(QString::fromLatin1(name), group + QString::fromLatin1(leaf));
    return table;
}

ParamLookup ParamLookup::Position(const QString& groupKey, const QString& positionKey)
{
    ParamLookup table(true);
    // No trailing slash here, unlike in SystemGroup, because the string is extended in two ways:
    // to a position below the group and to the group's own import GUID. With keys "7" and "2",
    // "ArrayXPos" maps to "venue/systemgroups/7/positions/2/xpos".
    const QString group = "venue/systemgroups/" + groupKey;
    const QString position = group + "/positions/" + positionKey + "/";
    for (const auto& [name, leaf] : {std::pair{"ArrayName", "name"},
                                     {"ArrayType", "arraytype"},
                                     {"ArrayOrientation", "orientation"},
                                     {"DeviceTypeSub", "devicetypesub"},
                                     {"DeviceCountSub", "devicecountsub"},
                                     {"DeviceTypeTop", "devicetypela"},
                                     {"DeviceCountTop", "devicecountla"},
                                     {"ArrayXPos", "xpos"},
                                     {"ArrayYPos", "ypos"}})
        table.Add(QString::fromLatin1(name), position + QString::fromLatin1(leaf));
    table.Add(QStringLiteral("ArrayGuid"), group + "/importguid"); // the group's, not the position's
    return table;
}
