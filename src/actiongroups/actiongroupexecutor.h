#pragma once

#include "actiongroup.h"
#include "deferredactiongroups.h"
#include "rulefactory.h"

#include "controller/actiongroupservices.h"

#include "controlapi/parameters/iparametersource.h"
#include "controlapi/parameters/parametersubscriptionengine.h"

#include "modelcontract/interfaces/iactiongroupprocessor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The one registry of action groups, by name. Reached by name, as the parameter source of the
// action-group source id (the name is then device id ":" path), and once per tick to drive every
// group. Message-processing thread only (and start-up before it runs).
class ActionGroupExecutor : public IParameterSource, public IActionGroupExecutor, public IActionGroupProcessor {
public:
    // The program's one, built by the start-up wiring and never destroyed (shut-down removes the
    // groups while the model client still runs).
    static ActionGroupExecutor& GetInstance();
    // Makes `executor` the one GetInstance answers with and the parameter source of
    // ActionGroupController::SourceId (registered once, for good).
    static void Install(ActionGroupExecutor& executor);

    // `modelSlot`: where the groups' bindings reach their devices; `subscriptions`: what their
    // bindings subscribe through; `bus`: where a group's deletion is announced. All outlive it.
    ActionGroupExecutor(std::unique_ptr<IModelInterface>& modelSlot, ParameterSubscriptionEngine& subscriptions,
                        InternalEventBus& bus);
    ~ActionGroupExecutor() override = default;

    // Limits on what requests can make; past them a creation or binding is refused, logged.
    struct Limits {
        static constexpr int DefaultMaxGroups = 200000;
        static constexpr int DefaultMaxBindingsPerGroup = 20000;
        static constexpr const char* MaxGroupsSetting = "MALVENT_MAX_ACTION_GROUPS";
        static constexpr const char* MaxBindingsPerGroupSetting = "MALVENT_MAX_ACTION_GROUP_BINDINGS";
        // The settings (positive whole numbers), each else its default; the executor reads them
        // once, when it is made.
        static Limits FromSettings();

        int maxGroups = DefaultMaxGroups;
        int maxBindingsPerGroup = DefaultMaxBindingsPerGroup;
    };
    void SetLimits(Limits limits) { this->limits = limits; }
    Limits GetLimits() const { return limits; }

    bool AddActionGroup(const QString& name, const std::pair<QString, QString>& deviceRefAndGuid, const QString& path,
                        const QString& format, const QString& input, const QString& output, const QString& attribute,
                        bool checkUnequal, const QJsonObject& ruleOptions) override;
    bool HasActionGroup(const QString& name) const override;
    bool AddToActionGroup(const QString& name, const std::vector<ParameterIdentifier>& parameters,
                          const QJsonArray& failures) override;
    bool RemoveFromActionGroup(const QString& name, const std::vector<ParameterIdentifier>& parameters,
                               const QJsonArray& failures) override;
    bool AddToActionGroup(const QString& name, const std::vector<ParameterIdentifier>& parameters,
                          QJsonArray& failures);
    bool RemoveFromActionGroup(const QString& name, const std::vector<ParameterIdentifier>& parameters,
                               QJsonArray& failures);
    // Failures go to `failures`; none is built when it is null.
    bool AddToActionGroup(const QString& name, const std::vector<ParameterIdentifier>& parameters,
                          QJsonArray* failures);
    // A group not made yet counts the bindings it would have.
    int GetBindingCount(const QString& name) const override;
    // The owner's groups exist by name (HasActionGroup, the name taken) but are made, with their
    // bindings, only when first used: their value read, set or bumped, they or their attributes
    // subscribed, parameters added to or removed from them. Until then they cost nothing, not
    // even a tick. For groups made by the hundred with a binding per speaker, of which a page
    // drives a few. An owner taken away takes its groups not made yet with it.
    void AddDeferredGroups(IDeferredActionGroups* owner);
    void RemoveDeferredGroups(const IDeferredActionGroups* owner);
    // A name that stands for a group not made yet.
    bool IsDeferred(const QString& name) const { return DeferredOwnerOf(name) != nullptr; }
    // HasActionGroup, not asking `owner`: an owner recording names it knows it does not provide.
    bool HasActionGroupBesides(const QString& name, const IDeferredActionGroups* owner) const;
    bool RemoveActionGroup(const QString& name) override;
    // The subscription engine's unsubscribe batch, held from the first Begin to the last End.
    void BeginUnbinding() override;
    void EndUnbinding() override;
    // The subscription engine's subscribe batch, the same way.
    void BeginBinding() override;
    void EndBinding() override;
    void RemoveAllActionGroups();
    void PrintAGBindings(const QString& name) const;
    bool BumpActionGroup(const QString& name, int32_t steps);
    bool SetActionGroupValue(const QString& name, const QString& value);
    bool GetActionGroupValue(const QString& name, QString& value);
    bool GetActionGroupAttributeInfo(QJsonObject& attributeInfo, const QString& name);
    bool SubscribeActionGroup(const QString& name, const ValueCallback& callback);
    bool UnsubscribeActionGroup(const QString& name);
    bool SubscribeActionGroupAttributes(const QString& name, const AttributeCallback& callback);
    bool UnsubscribeActionGroupAttributes(const QString& name);
    int GroupCount() const { return static_cast<int>(actionGroups.size()); }
    std::vector<QString> GroupNames() const;
    // For inspection: the group by name, or null.
    ActionGroup* FindActionGroup(const QString& name) const;

    // Every group: hold and value, then the settled "unequal" flag. Never throws.
    void ProcessActionGroups() override;

    // The parameter source: device id ":" path names the group; formats are ignored.
    using IParameterSource::GetParameter;
    using IParameterSource::SetParameter;
    using IParameterSource::SubscribeParameter;
    using IParameterSource::UnsubscribeParameter;
    bool SetParameter(std::string deviceId, std::string path, int32_t format, std::string value) override;
    std::string GetParameter(std::string deviceId, std::string path, int32_t format) override;
    bool SubscribeParameter(std::string deviceId, std::string path, int32_t format,
                            const ValueCallback& callback) override;
    bool UnsubscribeParameter(std::string deviceId, std::string path, int32_t format) override;
    bool BumpParameter(std::string deviceId, std::string path, int32_t steps) override;
    bool GetAttributeInfo(std::string deviceId, std::string path, QJsonObject& info) override;
    bool SubscribeAttributes(std::string deviceId, std::string path, const AttributeCallback& callback) override;
    bool UnsubscribeAttributes(std::string deviceId, std::string path) override;
    virtual bool SubscribeAttributes(std::string deviceId, std::string path, std::string format,
                                     const AttributeCallback& callback);

    ActionGroupExecutor(const ActionGroupExecutor&) = delete;
    ActionGroupExecutor& operator=(const ActionGroupExecutor&) = delete;

private:
    static QString NameOf(const std::string& deviceId, const std::string& path);
    // The group about to be used: made first when its making was put off.
    ActionGroup* InUse(const QString& name);
    // The owner of the deferred group of that name not made yet, or null.
    IDeferredActionGroups* DeferredOwnerOf(const QString& name) const;
    // The deferred owner that provides `name`, whether or not a group of that name is made.
    IDeferredActionGroups* OwnerProviding(const QString& name) const;

    std::unique_ptr<IModelInterface>& modelSlot;
    ParameterSubscriptionEngine& subscriptions;
    InternalEventBus& bus;
    std::unordered_map<QString, int> inputRuleTypes;
    std::unordered_map<QString, int> outputRuleTypes;
    std::unordered_map<QString, int> attributeRuleTypes;
    using ActionGroupTable = std::unordered_map<QString, std::unique_ptr<ActionGroup>, ActionGroupNameHash>;
    ActionGroupTable actionGroups;
    std::vector<IDeferredActionGroups*> deferredOwners;
    QSet<QString> making; // deferred groups being made by their owner
    // The groups in one array for the tick, rebuilt after groups come or go.
    std::vector<std::pair<const QString*, ActionGroup*>> tickOrder;
    bool tickOrderStale = false;
    RuleFactory ruleFactory;
    Limits limits;
    std::vector<std::unique_ptr<ParameterSubscriptionEngine::UnsubscribeBatch>> unbinding;
    std::vector<std::unique_ptr<ParameterSubscriptionEngine::SubscribeBatch>> binding;
};
