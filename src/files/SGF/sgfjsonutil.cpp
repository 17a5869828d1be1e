/*
 * Turns the JSON of a design file into SgfFileData, and that into a JSON summary or the data for a
 * new system group. Raw bytes go through ReadDocument; the object then goes to ParseSgf or
 * ParseSgfGroups, which test the size bounds and descend from groups to positions, filters and
 * speakers, splitting mixed ground stacks on the way. A document over a bound loads nothing, a
 * faulty group is left out alone, and a faulty filter block or speaker costs its position. Nothing
 * is kept between calls except constant lookup tables; ConvertToNewSystemGroupData, however,
 * advances the venue's index counters in the parameter service.
 */
#include "SGF/sgfjsonutil.h"

#include "controlapi/handlers/requestfields.h"
#include "controlapi/parameters/parameterservice.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueDataModel/venuemodelid.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"

#include "logging/HLogger.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

#include <map>
#include <string>

namespace {

std::string S(const QString& text)
{
    return text.toStdString();
}

using RequestFields::Has;
using RequestFields::ReadNumber;
using RequestFields::ReadText;

// Shared by the tdc filter and the user filters of a calibration group. A missing isEnabled reads
// as false and a missing frequency as 0, so an incomplete filter is accepted and not reported.
SgfUserFilter ReadFilter(const QJsonObject& object)
{
    SgfUserFilter filter;
    filter.type = ReadText(object, "type");
    filter.isEnabled = object.value("isEnabled").toBool();
    filter.frequency = object.value("frequency").toInt();
    filter.gain = ReadNumber(object, "gain");
    filter.qOrSlope = ReadNumber(object, "qOrSlope");
    return filter;
}

// Deepest nesting of the raw text, counted outside strings; stops as soon as the bound is passed.
bool DepthWithin(const QByteArray& bytes, int bound)
{
    // The text {"a":[1]} reaches 2 here, since only brackets count, and {"a":"[["} reaches 1,
    // since its square brackets are part of a string.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            // The character after a backslash is passed over whatever it is. In "a\"[" the inner
            // quote therefore leaves the string open and the bracket uncounted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[') {
            if (++depth > bound)
                return false;
        } else if (c == '}' || c == ']')
            --depth;
    }
    return true;
}

// Counts the value itself as level 1 and a plain value as a level too, so {"a":[1]} gives 3. Once
// the bound is passed the search stops, and the result then only says that the bound was exceeded,
// not how deep the value really is. This also keeps the recursion at most one level beyond the
// bound.
int DepthOf(const QJsonValue& value, int bound, int depth = 1)
{
    if (depth > bound)
        return depth;
    int deepest = depth;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end() && deepest <= bound; ++it)
            deepest = std::max(deepest, DepthOf(it.value(), bound, depth + 1));
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size() && deepest <= bound; ++i)
            deepest = std::max(deepest, DepthOf(array.at(i), bound, depth + 1));
    }
    return deepest;
}

} // namespace

bool SgfJsonUtil::ReadDocument(const QByteArray& bytes, QJsonObject& document, QString& error)
{
    // Cleared first, so that every failure below leaves the caller an empty object and not the
    // design of an earlier call.
    document = QJsonObject();
    if (bytes.size() > MaxDocumentBytes) {
        error = QStringLiteral("SGF: design document of %1 bytes exceeds the limit of %2 bytes")
                    .arg(bytes.size())
                    .arg(MaxDocumentBytes);
        return false;
    }
    // Both tests on the raw bytes come before fromJson, so a text that is too large or too deeply
    // nested is never built into a JSON tree.
    if (!DepthWithin(bytes, MaxDepth)) {
        error = QStringLiteral("SGF: design document nested deeper than %1 levels").arg(MaxDepth);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument parsed = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("SGF: design document is not valid JSON: %1 at offset %2")
                    .arg(parseError.errorString())
                    .arg(parseError.offset);
        return false;
    }
    // Valid JSON may have an array at its top, which has no named members such as groups or
    // fileinfo to read.
    if (!parsed.isObject()) {
        error = QStringLiteral("SGF: design document is not a JSON object");
        return false;
    }
    document = parsed.object();
    return true;
}

// Works on the parsed object, because ParseSgf and ParseSgfGroups accept any QJsonObject, not just
// one that came through ReadDocument. It limits sizes only: a missing or wrongly typed list reads
// as an empty array and passes, and required fields are left to the parse methods.
bool SgfJsonUtil::CheckDocumentBounds(const QJsonObject& document, QString& error)
{
    if (DepthOf(document, MaxDepth) > MaxDepth) {
        error = QStringLiteral("SGF: design document nested deeper than %1 levels").arg(MaxDepth);
        return false;
    }
    const QJsonArray groups = document.value("groups").toArray();
    if (groups.size() > MaxGroups) {
        error = QStringLiteral("SGF: %1 groups exceed the limit of %2").arg(groups.size()).arg(MaxGroups);
        return false;
    }
    // Runs on across all groups, so arrays that each keep to their own limit can still exceed the
    // total together.
    qsizetype speakersTotal = 0;
    for (const QJsonValue& groupValue : groups) {
        const QJsonArray arrays = groupValue.toObject().value("arrays").toArray();
        if (arrays.size() > MaxArraysPerGroup) {
            error = QStringLiteral("SGF: %1 arrays in a group exceed the limit of %2")
                        .arg(arrays.size())
                        .arg(MaxArraysPerGroup);
            return false;
        }
        for (const QJsonValue& arrayValue : arrays) {
            const QJsonObject array = arrayValue.toObject();
            const qsizetype speakers = array.value("speakers").toArray().size();
            speakersTotal += speakers;
            // Tested after each array, which ends the walk at the first excess instead of counting
            // the whole document. Both limits share one message.
            if (speakers > MaxSpeakersPerArray || speakersTotal > MaxSpeakersTotal) {
                error = QStringLiteral("SGF: speaker count exceeds the limit of %1 per array or %2 in all")
                            .arg(MaxSpeakersPerArray)
                            .arg(MaxSpeakersTotal);
                return false;
            }
            const QJsonArray cgs = array.value("filters").toObject().value("cg").toArray();
            if (cgs.size() > MaxCalibrationGroups) {
                error = QStringLiteral("SGF: %1 calibration groups exceed the limit of %2")
                            .arg(cgs.size())
                            .arg(MaxCalibrationGroups);
                return false;
            }
            for (const QJsonValue& cg : cgs) {
                if (cg.toObject().value("user").toArray().size() > MaxUserFilters) {
                    error = QStringLiteral("SGF: user filters exceed the limit of %1").arg(MaxUserFilters);
                    return false;
                }
            }
        }
    }
    return true;
}

bool SgfJsonUtil::ParseSgf(const QJsonObject& document, SgfFileData& data, const CapabilityLibraryService& library)
{
    QString error;
    // Tested before data is touched: a refused document leaves the version and the groups in data
    // as they were.
    if (!CheckDocumentBounds(document, error)) {
        TAVRIN_LOG(Warning, "SgfJsonUtil::ParseSgf", S(error) + "; nothing loaded");
        return false;
    }
    data.fileVersion = document.value("fileinfo").toObject().value("version").toString();
    AppendGroups(document, data, library);
    return true;
}

// Differs from ParseSgf in leaving data.fileVersion alone, so the caller keeps the version that
// data already carries.
bool SgfJsonUtil::ParseSgfGroups(const QJsonObject& document, SgfFileData& data,
                                 const CapabilityLibraryService& library)
{
    QString error;
    if (!CheckDocumentBounds(document, error)) {
        TAVRIN_LOG(Warning, "SgfJsonUtil::ParseSgfGroups", S(error) + "; nothing loaded");
        return false;
    }
    AppendGroups(document, data, library);
    return true;
}

// Appends to the groups already in data and tests no bounds itself; its callers must have run
// CheckDocumentBounds. One group in the file can add several entries here, as a mixed ground stack
// is split.
void SgfJsonUtil::AppendGroups(const QJsonObject& document, SgfFileData& data, const CapabilityLibraryService& library)
{
    TAVRIN_LOG(Debug, "SgfJsonUtil::ParseSgfGroups", "SGFJsonUtil: Parsing SGF Groups");
    const QJsonArray groups = document.value("groups").toArray();
    for (const QJsonValue& value : groups) {
        TAVRIN_LOG(Debug, "SgfJsonUtil::ParseSgfGroups", "   parsing SGF Group");
        const QJsonObject object = value.toObject();
        SgfSystemGroup group;
        // Taken from the file's object before the split, so all parts of a split ground stack
        // carry the same hash.
        group.md5hash = GroupHash(object);
        TAVRIN_LOG(Debug, "SgfJsonUtil::ParseSgfGroups", "  group hash is" + S(group.md5hash));
        // The other groups still load when one is refused, and the parse as a whole still
        // succeeds.
        if (!ParseSystemGroup(object, group))
            continue;
        data.groups.append(SplitGroundStackGroup(group, library));
    }
}

QString SgfJsonUtil::GroupHash(const QJsonObject& object)
{
    // QJsonObject keeps its keys sorted and the compact form drops white space, so reformatting
    // the file or reordering members leaves the hash unchanged. A changed value alters it, even in
    // a member that the parser ignores.
    const QByteArray compact = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QCryptographicHash::hash(compact, QCryptographicHash::Md5).toHex());
}

// Only name, linkHardwareConfiguration and symmetry are required. True does not promise any
// positions: the arrays may be missing or all refused, so users of the group must test for an
// empty list before calling first().
bool SgfJsonUtil::ParseSystemGroup(const QJsonObject& object, SgfSystemGroup& group)
{
    if (!Has(object, "name") || !Has(object, "linkHardwareConfiguration") || !Has(object, "symmetry")) {
        TAVRIN_LOG(Warning, "SgfJsonUtil::ParseSystemGroup", "ParseSystemGroup failed: missing required fields");
        return false;
    }
    group.id = ReadText(object, "id");
    group.name = ReadText(object, "name");
    group.type = ReadText(object, "type");
    group.linkHardwareConfiguration = object.value("linkHardwareConfiguration").toBool();
    // An absent gain or delay keeps the value the structure was created with.
    if (Has(object, "gain"))
        group.gain = ReadNumber(object, "gain");
    if (Has(object, "delay"))
        group.delay = ReadNumber(object, "delay");
    const QString color = ReadText(object, "color");
    // The text rgb(0, 0, 255) becomes #0000ff; the padding to six digits keeps the leading zeros.
    // An rgb text that cannot be read becomes #ffffff, and a colour in another notation is stored
    // as it stands.
    if (color.contains(QLatin1String("rgb(")))
        group.color = QStringLiteral("#%1").arg(ConvertColorToInt(color), 6, 16, QLatin1Char('0'));
    else
        group.color = color;
    group.symmetry = GetSymmetryFromSgf(ReadText(object, "symmetry"));
    if (Has(object, "arrays")) {
        const QJsonArray arrays = object.value("arrays").toArray();
        // Counts the entries in the file, including those refused in the loop below, so it can be
        // larger than positions.size().
        group.arrayCount = static_cast<int>(arrays.size());
        for (const QJsonValue& value : arrays) {
            SgfPosition position;
            if (ParsePosition(value.toObject(), position, group, 0))
                group.positions.append(position);
            else
                TAVRIN_LOG(Warning, "SgfJsonUtil::ParseSystemGroup",
                           "SystemGroup parse failed: invalid position in PositionList");
        }
    }
    TAVRIN_LOG(Debug, "SgfJsonUtil::ParseSystemGroup", "SgfJsonUtil parsed system group.");
    return true;
}

// On false the position may be half filled, so the caller must drop it, as ParseSystemGroup does.
bool SgfJsonUtil::ParsePosition(const QJsonObject& object, SgfPosition& position, const SgfSystemGroup& group,
                                int fallbackNumber)
{
    if (!Has(object, "name")) {
        TAVRIN_LOG(Warning, "SgfJsonUtil::ParsePosition", "Position parse failed: missing required field: name");
        return false;
    }
    position.name = ReadText(object, "name");
    if (position.name.trimmed().isEmpty())
        position.name = QStringLiteral("Imported Array ") + QString::number(fallbackNumber);
    int rotation = 0;
    // The three members count only together. If one is absent, the coordinates keep their initial
    // values and the rotation stays 0, which makes a PointSource position a row.
    if (Has(object, "topPosX") && Has(object, "topPosY") && Has(object, "rAngle")) {
        position.x = position.designX = ReadNumber(object, "topPosX");
        position.y = position.designY = ReadNumber(object, "topPosY");
        // Truncation toward zero; a value beyond int's range is not a rotation anyone wrote.
        const double angle = ReadNumber(object, "rAngle");
        // The range is tested before the cast, since converting a double outside int's range is
        // undefined in C++. An angle of 180.4 becomes 180 and counts as a row; 1e9 becomes 1,
        // which is none of the row angles tested below.
        rotation = (angle > -1e6 && angle < 1e6) ? static_cast<int>(angle) : 1;
    }
    if (group.type == QLatin1String("PointSource"))
        position.isRow = (rotation == -180 || rotation == 0 || rotation == 180) ? 1 : 0;
    else
        position.isRow = ReadText(object, "subwooferOrientation") == QLatin1String("Row") ? 1 : 0;
    if (Has(object, "id"))
        position.id = ReadText(object, "id");
    position.gain = ReadNumber(object, "gain");
    position.delay = ReadNumber(object, "delay");
    position.directivityMethod = ReadText(object, "directivityMethod");
    position.temperature = ReadNumber(object, "temperature");
    position.humidity = ReadNumber(object, "humidity");
    // A missing filters member reads as an empty object, which ParseFilters refuses. A position
    // therefore needs its filter block even if no filter in it is enabled.
    if (!ParseFilters(object.value("filters").toObject(), position.filters)) {
        TAVRIN_LOG(Warning, "SgfJsonUtil::ParsePosition",
                   "Position parse failed: invalid filters of " + S(position.name));
        return false;
    }
    const QJsonArray speakers = object.value("speakers").toArray();
    for (const QJsonValue& value : speakers) {
        SgfSpeaker speaker;
        // One bad speaker refuses the whole position, so a position that is returned holds every
        // speaker the file lists for it, in the file's order. The order matters because
        // SplitGroundStackGroup picks speakers by index.
        if (!ParseSpeaker(value.toObject(), speaker, position)) {
            TAVRIN_LOG(Warning, "SgfJsonUtil::ParsePosition", "Position parse failed: invalid speaker in DeviceList");
            return false;
        }
        position.speakers.append(speaker);
    }
    return true;
}

bool SgfJsonUtil::ParseSpeaker(const QJsonObject& object, SgfSpeaker& speaker, const SgfPosition&)
{
    if (!Has(object, "id")) {
        TAVRIN_LOG(Warning, "SgfJsonUtil::ParseSpeaker", "Speaker parse failed: missing required fields");
        return false;
    }
    speaker.id = ReadText(object, "id");
    // Normalised before the section lookup two lines down, so a variant name and its base name
    // lead to the same section.
    speaker.type = NormalizeSpeakerType(ReadText(object, "type"));
    speaker.className = NormalizeSpeakerType(ReadText(object, "className"));
    speaker.section = static_cast<int>(VDMUtils::GetSectionTypeFromSpeakerType(speaker.type));
    speaker.gain = ReadNumber(object, "gain");
    speaker.delay = ReadNumber(object, "delay");
    speaker.isRear = object.value("isRear").toBool();
    const QJsonObject preset = object.value("preset").toObject();
    speaker.presetCrossover = ReadText(preset, "crossover");
    speaker.presetType = ReadText(preset, "type");
    speaker.presetIsRear = ReadText(preset, "isrear");
    speaker.cgroup = object.value("cgroup").toInt();
    speaker.cgMode = ReadText(object, "cgMode");
    return true;
}

bool SgfJsonUtil::ParseFilters(const QJsonObject& object, SgfFilters& filters)
{
    // The three blocks must be present, but their members need not be: a missing isEnabled reads
    // as false and a missing frequency as 0. Nothing has been written to filters when this test
    // fails.
    if (!Has(object, "asc") || !Has(object, "aac") || !Has(object, "cg")) {
        TAVRIN_LOG(Warning, "SgfJsonUtil::ParseFilters", "Array filters parse failed: missing required fields");
        return false;
    }
    const QJsonObject asc = object.value("asc").toObject();
    filters.asc.systemGroupArrayId = ReadText(asc, "systemGroupArrayId");
    filters.asc.isEnabled = asc.value("isEnabled").toBool();
    filters.asc.dbValue = ReadNumber(asc, "dbValue");
    const QJsonObject aac = object.value("aac").toObject();
    filters.aac.type = ReadText(aac, "type");
    filters.aac.frequency = aac.value("frequency").toInt();
    filters.aac.gain = ReadNumber(aac, "gain");
    filters.aac.qOrSlope = ReadNumber(aac, "qOrSlope");
    const QJsonArray cgs = object.value("cg").toArray();
    TAVRIN_LOG(Debug, "SgfJsonUtil::ParseFilters",
               "SGF: ParseFilters - Found" + std::to_string(cgs.size()) + "calibration groups");
    for (const QJsonValue& value : cgs) {
        const QJsonObject cg = value.toObject();
        SgfCalibrationGroup group;
        group.id = cg.value("id").toInt();
        group.name = ReadText(cg, "name");
        group.tdc = ReadFilter(cg.value("tdc").toObject());
        TAVRIN_LOG(Debug, "SgfJsonUtil::ParseFilters",
                   "SGF: ParseFilters - Parsed CG id:" + std::to_string(group.id) + "name:" + S(group.name) +
                       "tdcEnabled:" + std::to_string(group.tdc.isEnabled ? 1 : 0) +
                       "gain:" + std::to_string(group.tdc.gain));
        for (const QJsonValue& user : cg.value("user").toArray())
            group.userFilters.append(ReadFilter(user.toObject()));
        filters.calibrationGroups.append(group);
    }
    return true;
}

// Lists the speaker indexes of each class, per position. Classes A, B, A give A: 0, 2 and B: 1,
// and the group is mixed. A position of only A beside one of only B is not mixed, since classes
// are compared within a position.
bool SgfJsonUtil::HasMixedSpeakerClasses(const SgfSystemGroup& group, QList<QMap<QByteArray, QList<int>>>& perPosition)
{
    perPosition.clear();
    bool mixed = false;
    for (const SgfPosition& position : group.positions) {
        // The keys are UTF-8 bytes, so the classes are sorted by byte value. SplitGroundStackGroup
        // numbers its parts in this order.
        QMap<QByteArray, QList<int>> classes;
        for (int i = 0; i < position.speakers.size(); ++i)
            classes[position.speakers.at(i).className.toUtf8()].append(i);
        // The loop goes on after the first mix, so that perPosition gets one entry for each
        // position, in the same order.
        mixed = mixed || classes.size() > 1;
        perPosition.append(classes);
    }
    return mixed;
}

// Runs on every parsed group. Types other than a ground stack come back unchanged as a list of
// one, so AppendGroups needs no case of its own for them.
QList<SgfSystemGroup> SgfJsonUtil::SplitGroundStackGroup(const SgfSystemGroup& group,
                                                         const CapabilityLibraryService& library)
{
    if (GetSystemGroupTypeFromSgfType(group.type) != 2)
        return {group};
    QList<QMap<QByteArray, QList<int>>> perPosition;
    // A ground stack without mixed classes keeps its id and speakers. Only its type changes, to
    // Array, which maps to type code 0.
    if (!HasMixedSpeakerClasses(group, perPosition)) {
        SgfSystemGroup whole = group;
        whole.type = QStringLiteral("Array");
        return {whole};
    }
    QList<SgfSystemGroup> parts;
    if (perPosition.isEmpty())
        return parts;
    // The first position sets the pattern for the group. If it holds classes A, A, B, the first
    // part takes indexes 0 and 1 of each position and the second part takes index 2.
    const QMap<QByteArray, QList<int>>& first = perPosition.first();
    int n = 0;
    for (auto it = first.begin(); it != first.end(); ++it) {
        ++n;
        const QString className = QString::fromUtf8(it.key());
        SgfSystemGroup part = group;
        // A group g split in two gives g_1 and g_2. The numbers follow the sorted class names, so
        // parsing the same file again yields the same ids.
        part.id = group.id + QLatin1Char('_') + QString::number(n);
        // The 1 is the subwoofer array code of GetSystemGroupTypeFromSgfType. A class the library
        // does not accept for that type goes into an Array part.
        part.type =
            library.IsValidSgDeviceClassName(1, className) ? QStringLiteral("SubwooferArray") : QStringLiteral("Array");
        for (SgfPosition& position : part.positions) {
            QList<SgfSpeaker> kept;
            for (const int index : it.value()) {
                // A later position may hold fewer speakers than the first: its missing ones are skipped.
                if (index < position.speakers.size())
                    kept.append(position.speakers.at(index));
            }
            position.speakers = kept;
        }
        parts.append(part);
    }
    return parts;
}

// Judges by the speakers of the first position, and one class that the library refuses is enough
// for false. A first position without speakers passes, like a group without positions.
bool SgfJsonUtil::IsGroupCompatible(const SgfSystemGroup& group, const CapabilityLibraryService& library)
{
    // A group without positions has nothing that the library could refuse.
    if (group.positions.isEmpty())
        return true;
    const int type = GetSystemGroupTypeFromSgfType(group.type);
    for (const SgfSpeaker& speaker : group.positions.first().speakers) {
        if (!library.IsValidSgDeviceClassName(type, speaker.className))
            return false;
    }
    return true;
}

QString SgfJsonUtil::NormalizeSpeakerType(const QString& text)
{
    // Serves speaker types and class names alike, hence the two styles of name. The match is exact
    // and case-sensitive, and a text not listed is returned unchanged.
    static const std::map<QString, QString> variants = {
        {QStringLiteral("SUB-MODEL-ARC"), QStringLiteral("SUB-MODEL-A")},
        {QStringLiteral("SUB-MODEL-BRC"), QStringLiteral("SUB-MODEL-B")},
        {QStringLiteral("tavrin.odalin.b2rc"), QStringLiteral("tavrin.odalin.b2")},
        {QStringLiteral("tavrin.odalin.b5rc"), QStringLiteral("tavrin.odalin.b5")},
    };
    const auto it = variants.find(text);
    return it == variants.end() ? text : it->second;
}

int SgfJsonUtil::GetSymmetryFromSgf(const QString& text)
{
    if (text == QLatin1String("InsideOut"))
        return 1;
    if (text == QLatin1String("AllTheSame") || text == QLatin1String("All"))
        return 2;
    // An unknown word ends here as well, so it is not reported as an error.
    return 0;
}

// The codes returned here are what the rest of this code compares with: 0 array, 1 subwoofer
// array, 2 ground stack, 3 point source. An unknown type counts as an array and is not refused.
int SgfJsonUtil::GetSystemGroupTypeFromSgfType(const QString& type)
{
    if (type == QLatin1String("DistributedSubwooferArray") || type == QLatin1String("SubwooferArray"))
        return 1;
    if (type == QLatin1String("GroundStackArray"))
        return 2;
    if (type == QLatin1String("PointSource") || type == QLatin1String("PointSourceArray"))
        return 3;
    return 0;
}

// Not a full inverse of GetSystemGroupTypeFromSgfType, which maps several words to one code:
// DistributedSubwooferArray becomes 1 and comes back as SubwooferArray.
QString SgfJsonUtil::GetSgfTypeName(int type)
{
    switch (type) {
    case 0:
        return QStringLiteral("Array");
    case 1:
        return QStringLiteral("SubwooferArray");
    case 2:
        return QStringLiteral("GroundStackArray");
    case 3:
        return QStringLiteral("PointSource");
    default:
        return QString();
    }
}

// Accepts rgb(...) as well as hexadecimal with # or 0x, so #1e90ff and 0x1e90ff both give
// 0x1E90FF. What cannot be read gives white, with no sign to the caller that it failed.
uint32_t SgfJsonUtil::ConvertColorToInt(const QString& color)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    QString text = color;
    if (text.contains(QLatin1String("rgb"))) {
        QList<qulonglong> numbers;
        bool readable = true;
        auto matches = digits.globalMatch(text);
        // Stops after three numbers, so the alpha value of an rgba text is ignored.
        while (readable && matches.hasNext() && numbers.size() < 3) {
            // A run too long for any colour leaves the text unreadable: white.
            const QString run = matches.next().captured();
            const qulonglong value = run.size() <= 9 ? run.toULongLong(&readable) : 0;
            readable = readable && run.size() <= 9;
            numbers.append(value);
        }
        // For rgb(255, 128, 0) the shifts give 0xFF8000, written as ff8000 and read back below.
        // With fewer than three numbers the text keeps its rgb form, which is not hexadecimal and
        // so ends as white.
        if (readable && numbers.size() == 3)
            text = QString::number((numbers[0] << 16) | (numbers[1] << 8) | numbers[2], 16);
    }
    text.remove(QLatin1Char('#'));
    text.remove(QLatin1String("0x"));
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    return ok ? value : 0xFFFFFFu;
}

QJsonObject SgfJsonUtil::BuildSgfInfo(const SgfFileData& data, const CapabilityLibraryService& library)
{
    QJsonObject info;
    info["fileVersion"] = data.fileVersion;
    info["fileName"] = data.fileName;
    info["filePath"] = data.filePath;
    info["displayName"] = data.fileName;
    info["fileModified"] = QString();
    info["fileCreated"] = QString();
    // The ending is compared case-sensitively, and a name with any other ending gets no fileIcon
    // member at all.
    if (data.fileName.endsWith(QLatin1String(".resn")))
        info["fileIcon"] = QStringLiteral("resonelIcon");
    else if (data.fileName.endsWith(QLatin1String(".krt3")))
        info["fileIcon"] = QStringLiteral("krtIcon");
    QJsonArray groups;
    int incompatible = 0;
    for (const SgfSystemGroup& group : data.groups) {
        // Incompatible groups appear only as a number. The entries in groups and
        // incompatibleGroupCount together add up to data.groups.size().
        if (!IsGroupCompatible(group, library)) {
            ++incompatible;
            continue;
        }
        QJsonArray positions;
        for (const SgfPosition& position : group.positions) {
            // Speakers of types X, Y, X give two sections: X with count 2 and Y with count 1. The
            // order along the position is lost, and className is that of the last speaker of the
            // type.
            QMap<QString, QPair<int, QString>> sections; // sorted as Qt compares strings
            for (const SgfSpeaker& speaker : position.speakers) {
                auto& section = sections[speaker.type];
                section.first += 1;
                section.second = speaker.className;
            }
            QJsonArray sectionArray;
            for (auto it = sections.begin(); it != sections.end(); ++it)
                sectionArray.append(
                    QJsonObject{{"type", it.key()}, {"count", it.value().first}, {"className", it.value().second}});
            positions.append(QJsonObject{{"name", position.name},
                                         {"type", QString()},
                                         {"sections", sectionArray},
                                         {"isRow", position.isRow == 1}});
        }
        QJsonObject object;
        object["id"] = group.id;
        // sgfType keeps the word held in the group, while type carries the name for its code, so a
        // reader of type has four names to handle.
        object["sgfType"] = group.type;
        object["type"] = GetSgfTypeName(GetSystemGroupTypeFromSgfType(group.type));
        object["linkHardwareConfiguration"] = group.linkHardwareConfiguration;
        object["color"] = group.color;
        object["name"] = group.name;
        object["positionCount"] = static_cast<int>(group.positions.size());
        object["md5hash"] = group.md5hash;
        object["inWorkspace"] = group.inWorkspace;
        object["refreshSupported"] = group.refreshSupported;
        object["updateAvailable"] = group.updateAvailable;
        object["isExpanded"] = false;
        object["positions"] = positions;
        groups.append(object);
    }
    info["groups"] = groups;
    info["incompatibleGroupCount"] = incompatible;
    return info;
}

// Takes a new index from the venue for each position, so converting the same group twice uses up
// two sets of indexes. Positions are appended to those already in data, whereas the other fields
// set here are overwritten.
void SgfJsonUtil::ConvertToNewSystemGroupData(const SgfSystemGroup& group, NewSystemGroupData& data,
                                              ParameterService& parameters)
{
    data.id = group.id;
    data.name = group.name;
    data.groupType = GetSystemGroupTypeFromSgfType(group.type);
    data.symmetry = group.symmetry;
    data.hwLinked = group.linkHardwareConfiguration;
    data.color = static_cast<int32_t>(ConvertColorToInt(group.color));
    data.speakerType.clear();
    data.speakerCount = 0;
    // The first speaker of the first position gives the type for the whole group, and that
    // position gives the count. Without such a speaker the type stays empty and the count 0.
    if (!group.positions.isEmpty() && !group.positions.first().speakers.isEmpty()) {
        data.speakerType = group.positions.first().speakers.first().type;
        data.speakerCount = static_cast<int32_t>(group.positions.first().speakers.size());
    }
    data.sectionType = VDMUtils::GetSectionTypeFromSpeakerType(data.speakerType);
    // Arrays and point sources draw their indexes from one counter, the other two types from the
    // second.
    const std::string counter = (data.groupType == 0 || data.groupType == 3)
                                    ? "venue/configsettings/nextarrayindex"
                                    : "venue/configsettings/nextsubwooferindex";
    for (const SgfPosition& position : group.positions) {
        // Read afresh for each position, so the new value must be stored before the next round.
        // With the counter at 7, three positions get the ids 7, 8 and 9 and leave it at 10. A
        // counter without a value starts at 1.
        const int32_t n = parameters.GetAsInteger(VenueModelId, counter).value_or(1);
        TAVRIN_LOG(Debug, "SgfJsonUtil::ConvertToNewSystemGroupData",
                   "[POSIndexing] SGF import assigning position ID:" + std::to_string(n) +
                       "for array:" + S(position.name) + "in system group:" + S(group.name) +
                       "(type:" + std::to_string(data.groupType) + ")");
        // A counter at the top of int's range cannot advance: the next read repeats it.
        const int32_t next = n < INT32_MAX ? n + 1 : n;
        parameters.SetIntegerValue(VenueModelId, counter, next);
        TAVRIN_LOG(Debug, "SgfJsonUtil::ConvertToNewSystemGroupData",
                   "[POSIndexing] SGF import incremented" + counter + "to:" + std::to_string(next));
        NewPositionData newPosition;
        newPosition.id = QString::number(n);
        newPosition.systemGroupId = group.id;
        newPosition.xpos = position.x;
        newPosition.ypos = position.y;
        newPosition.name = position.name;
        newPosition.orientation = position.isRow;
        data.positions.push_back(newPosition);
    }
}

// Compares without regard to case and returns one fixed spelling, so array and ARRAY both give
// Array. For types 0 and 3 an unknown preset is logged and replaced by a default; for the other
// types the text is returned as it came.
QString SgfJsonUtil::GetSpeakerPresetMode(const QString& presetType, int type)
{
    const QString u = presetType.toUpper();
    if (type == 0) {
        if (u == QLatin1String("ARRAY"))
            return QStringLiteral("Array");
        if (u == QLatin1String("SA"))
            return QStringLiteral("SA");
        if (u == QLatin1String("FILL"))
            return QStringLiteral("Fill");
        TAVRIN_LOG(Warning, "SgfJsonUtil::GetSpeakerPresetMode",
                   "GetSpeakerPresetMode: Unknown repeating array preset type:" + S(presetType) +
                       "- defaulting to Fill");
        return QStringLiteral("Fill");
    }
    if (type == 3) {
        if (u == QLatin1String("MONITOR"))
            return QStringLiteral("Monitor");
        if (u == QLatin1String("MAIN"))
            return QStringLiteral("Main");
        TAVRIN_LOG(Warning, "SgfJsonUtil::GetSpeakerPresetMode",
                   "GetSpeakerPresetMode: Unknown point source preset type:" + S(presetType) + "- defaulting to Main");
        return QStringLiteral("Main");
    }
    TAVRIN_LOG(Warning, "SgfJsonUtil::GetSpeakerPresetMode",
               "GetSpeakerPresetMode: Unexpected system group type - returning original value");
    return presetType;
}

QString SgfJsonUtil::GetSpeakerCrossoverValue(const QString& crossover, int type)
{
    // Looks for the digits anywhere in the text, so the unit and its spelling do not matter. A
    // text holding both 80 and 60 gives 80Hz, because 80 is tested first.
    if (crossover.contains(QLatin1String("80")))
        return QStringLiteral("80Hz");
    if (crossover.contains(QLatin1String("60")))
        return QStringLiteral("60Hz");
    // Reached only when the text names neither value; the group type then decides, and only types
    // 0 and 3 go on to FR.
    if (type != 0 && type != 3)
        return QStringLiteral("60HZ");
    return QStringLiteral("FR");
}
