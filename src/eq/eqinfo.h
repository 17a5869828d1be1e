#pragma once

#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"

#include "controlapi/subject_info/subjectinfo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>

class EQActionGroupManager;

// The "EQ_STRUCTURE" push of one group: its level, its scope's group-enable action group and,
// per band type, every virtual band with its read-only flag and the paths of its per-band action
// groups. Published to every observer each time one registers; it does not watch the bands. Made
// and owned by the EQ action-group manager. Threads: the message-processing thread.
class EQInfo : public SubjectInfo {
    Q_OBJECT
public:
    EQInfo(const QString& groupId, GroupLevel level, EQActionGroupManager& manager, QObject* parent = nullptr);
    ~EQInfo() override;

    // Registers, then publishes the current structure to every observer.
    void RegisterObserver(const std::string& connectionId, std::shared_ptr<Client> client) override;

    void ProcessPublish();
    QJsonObject BuildGroupStructureJSON() const;
    QJsonObject BuildGroupLevelAGPathsJSON() const;
    QJsonArray BuildBandArrayJSON(const QString& bandType) const;
    QJsonObject BuildAGPathsJSON(const QString& bandType, int32_t vbNumber) const;
    // The scope the group's action groups live under: a position's or section's symmetric set.
    QString GetScopeId() const;

    const QString& GroupId() const { return groupId; }
    GroupLevel Level() const { return level; }

private:
    const QString groupId;
    const GroupLevel level;
    EQActionGroupManager& manager;
};
