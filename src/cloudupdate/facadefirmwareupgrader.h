#pragma once

#include "firmwareupgrader.h"

#include <functional>

class veyraInterface;

// The cloud update's firmware upgrade over the model client's facade: the settings become the
// facade's firmware configuration, a start its firmware upgrade. Owned by start-up; any thread.
class FacadeFirmwareUpgrader : public FirmwareUpgrader {
public:
    using FacadeSource = std::function<veyraInterface*()>;
    // By default the facade in the control API's model slot, read afresh at each use.
    explicit FacadeFirmwareUpgrader(FacadeSource source = {});

    bool Configure(const FirmwareUpgradeSettings& settings) override;
    bool Upgrade(const std::vector<std::string>& guids, const std::string& url, Progress progress) override;

private:
    veyraInterface* Facade() const;
    FacadeSource source;
};
