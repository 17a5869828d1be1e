#pragma once

#include "firmwareupgrader.h"

#include <functional>
#include <memory>

class IModelInterface;
class veyraInterface;

// The cloud update's firmware upgrade over the model client's facade: the settings become the
// facade's firmware configuration, a start its firmware upgrade. Owned by start-up; any thread.
class FacadeFirmwareUpgrader : public FirmwareUpgrader {
public:
    using FacadeSource = std::function<veyraInterface*()>;
    // The facade the source gives, asked afresh at each use (none: every call fails).
    explicit FacadeFirmwareUpgrader(FacadeSource source);
    // The facade in a model slot (the control API server's), read afresh at each use.
    explicit FacadeFirmwareUpgrader(const std::unique_ptr<IModelInterface>& modelSlot);

    bool Configure(const FirmwareUpgradeSettings& settings) override;
    bool Upgrade(const std::vector<std::string>& guids, const std::string& url, Progress progress) override;

private:
    veyraInterface* Facade() const;
    FacadeSource source;
};
