#include "facadefirmwareupgrader.h"

#include "modelclient/bridge/quentadriverinterface.h"
#include "modelclient/facade/veyrainterface.h"
#include "modelcontract/interfaces/imodelinterface.h"

FacadeFirmwareUpgrader::FacadeFirmwareUpgrader(FacadeSource source) : source(std::move(source)) {}

FacadeFirmwareUpgrader::FacadeFirmwareUpgrader(const std::unique_ptr<IModelInterface>& modelSlot)
    : source([&modelSlot] { return dynamic_cast<veyraInterface*>(modelSlot.get()); })
{}

veyraInterface* FacadeFirmwareUpgrader::Facade() const
{
    return source ? source() : nullptr;
}

bool FacadeFirmwareUpgrader::Configure(const FirmwareUpgradeSettings& settings)
{
    veyraInterface* facade = Facade();
    if (!facade)
        return false;
    Veyra::FwUpgradeConfiguration configuration;
    configuration.cryptoAlgorithm = settings.algorithm;
    configuration.publicKey = settings.publicKey;
    configuration.dataPath = settings.dataPath;
    configuration.blockSize = settings.blockSize;
    configuration.retryEnable = settings.retryEnable;
    configuration.maxRetry = settings.maxRetry;
    configuration.retryTimeout = settings.retryTimeout;
    return facade->SetfwUpgradeConfiguration(configuration);
}

bool FacadeFirmwareUpgrader::Upgrade(const std::vector<std::string>& guids, const std::string& url, Progress progress)
{
    veyraInterface* facade = Facade();
    return facade && facade->FwUpgrade(guids, url, std::move(progress));
}
