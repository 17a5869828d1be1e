#pragma once

#include "venue/VenueDataModel/newstructuredata.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <vector>

class CapabilityLibraryService;
class ParameterService;

// The parsed system design of a ".resn" or ".krt3" design file: plain value records.
struct SgfUserFilter {
    QString type;
    bool isEnabled = false;
    int frequency = 0;
    double gain = 0.0;
    double qOrSlope = 0.0;
};

struct SgfCalibrationGroup {
    int id = 0;
    QString name;
    SgfUserFilter tdc;
    QList<SgfUserFilter> userFilters;
};

struct SgfFilters {
    struct {
        QString systemGroupArrayId;
        bool isEnabled = false;
        double dbValue = 0.0;
    } asc;
    struct {
        QString type;
        int frequency = 0;
        double gain = 0.0;
        double qOrSlope = 0.0;
    } aac;
    QList<SgfCalibrationGroup> calibrationGroups;
};

struct SgfSpeaker {
    QString id;
    QString type;
    QString className;
    int section = 1;
    double gain = 0.0;
    double delay = 0.0;
    QString presetCrossover;
    QString presetType;
    QString presetIsRear;
    bool isRear = false;
    int cgroup = 0;
    QString cgMode;
};

struct SgfPosition {
    QString id;
    double designX = 0.0;
    double designY = 0.0;
    double x = 0.0;
    double y = 0.0;
    QString name;
    int isRow = 0;
    double temperature = 0.0;
    double humidity = 0.0;
    double gain = 0.0;
    double delay = 0.0;
    QString directivityMethod;
    QList<SgfSpeaker> speakers;
    SgfFilters filters;
};

struct SgfSystemGroup {
    QString id;
    QString type;
    QString color;
    QString name;
    bool linkHardwareConfiguration = false;
    int symmetry = 0;
    int arrayCount = 0;
    double gain = 0.0;
    double delay = 0.0;
    QString md5hash;
    bool inWorkspace = false;
    bool refreshSupported = false;
    bool updateAvailable = false;
    QList<SgfPosition> positions;
};

struct SgfFileData {
    QString fileName;
    QString fileVersion;
    QString filePath;
    QString iconKey;
    QList<SgfSystemGroup> groups;
};

// Parser, type tables, colours, compatibility, summary and import conversions of design
// documents. Stateless: what a step reads or writes of the venue (the capability library that
// says which device classes a group type takes, the parameter service that holds the position
// counters) is handed to it by the caller. Reentrant apart from those.
class SgfJsonUtil {
public:
    // What one design document may cost; a document past any bound is refused whole.
    static constexpr qsizetype MaxDocumentBytes = 64 * 1024 * 1024;
    static constexpr int MaxDepth = 32;
    static constexpr int MaxGroups = 1024;
    static constexpr int MaxArraysPerGroup = 512;
    static constexpr int MaxSpeakersPerArray = 512;
    static constexpr int MaxSpeakersTotal = 200000;
    static constexpr int MaxCalibrationGroups = 64;
    static constexpr int MaxUserFilters = 64;

    // Reads the bytes of a design document: refuses them, with `error` set, when they are too
    // large, nested too deep, not JSON or not an object. Never throws.
    static bool ReadDocument(const QByteArray& bytes, QJsonObject& document, QString& error);
    // Checks every count of a parsed document against the bounds above.
    static bool CheckDocumentBounds(const QJsonObject& document, QString& error);

    // Sets the version and appends the groups; false only when the document is past a bound,
    // and then nothing is appended.
    // Ground stacks are split by the device classes `library` takes for subwoofer arrays.
    static bool ParseSgf(const QJsonObject& document, SgfFileData& data, const CapabilityLibraryService& library);
    static bool ParseSgfGroups(const QJsonObject& document, SgfFileData& data, const CapabilityLibraryService& library);
    static bool ParseSystemGroup(const QJsonObject& object, SgfSystemGroup& group);
    static bool ParsePosition(const QJsonObject& object, SgfPosition& position, const SgfSystemGroup& group,
                              int fallbackNumber);
    static bool ParseSpeaker(const QJsonObject& object, SgfSpeaker& speaker, const SgfPosition& position);
    static bool ParseFilters(const QJsonObject& object, SgfFilters& filters);

    // Lower-case hex MD5 of the object's compact form.
    static QString GroupHash(const QJsonObject& object);

    static QList<SgfSystemGroup> SplitGroundStackGroup(const SgfSystemGroup& group,
                                                       const CapabilityLibraryService& library);
    static bool HasMixedSpeakerClasses(const SgfSystemGroup& group, QList<QMap<QByteArray, QList<int>>>& perPosition);
    // Whether `library` takes every device class of the group's first position for its type.
    static bool IsGroupCompatible(const SgfSystemGroup& group, const CapabilityLibraryService& library);
    static QString NormalizeSpeakerType(const QString& text);
    static int GetSymmetryFromSgf(const QString& text);
    static int GetSystemGroupTypeFromSgfType(const QString& type);
    static QString GetSgfTypeName(int type);
    static uint32_t ConvertColorToInt(const QString& color);

    // The "sgfInfo" summary of an opened design file; groups `library` does not take are counted
    // and left out.
    static QJsonObject BuildSgfInfo(const SgfFileData& data, const CapabilityLibraryService& library);

    // Import conversions. ConvertToNewSystemGroupData advances the venue's position counter, kept
    // in `parameters`.
    static void ConvertToNewSystemGroupData(const SgfSystemGroup& group, NewSystemGroupData& data,
                                            ParameterService& parameters);
    static QString GetSpeakerPresetMode(const QString& presetType, int type);
    static QString GetSpeakerCrossoverValue(const QString& crossover, int type);

private:
    // The group loop of the two parse entries, once the document's bounds are checked.
    static void AppendGroups(const QJsonObject& document, SgfFileData& data, const CapabilityLibraryService& library);
};
