#include "Devices/devicereachstarter.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"
#include "modelclient/bridge/quentadriverinterface.h"
#include "modelclient/facade/veyrainterface.h"
#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTimer>

#include <utility>

using TavrinShared::FormatLogMessage;

namespace {

constexpr const char* Caller = "Application::startDeviceReach";

} // namespace

DeviceReachStarter::Plan DeviceReachStarter::MakePlan(const QString& listenerText, const QString& targetsText)
{
    Plan plan;
    if (listenerText.trimmed().isEmpty())
        return plan;
    QString error;
    if (!DeviceReach::ParseEndpoint(listenerText.trimmed(), true, plan.listener, error) ||
        !DeviceReach::ParseTargets(targetsText, plan.targets, error)) {
        plan.error = QStringLiteral("Device reach settings refused: ") + error;
        return plan;
    }
    DeviceReach::Endpoint& listener = plan.listener;
    if (listener.port == 0) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress(QString::fromStdString(listener.address)), 0)) {
            plan.error =
                QStringLiteral("No free port for the device listener on ") + QString::fromStdString(listener.address);
            return plan;
        }
        listener.port = probe.serverPort();
    }
    if (!plan.targets.empty()) {
        // The requests leave through the driver's socket on the listener's interface.
        const QHostAddress own(QString::fromStdString(listener.address));
        for (const QNetworkInterface& candidate : QNetworkInterface::allInterfaces())
            for (const QNetworkAddressEntry& entry : candidate.addressEntries())
                if (plan.network.empty() && own.isInSubnet(entry.ip(), entry.prefixLength()))
                    plan.network = candidate.name().toStdString();
        if (plan.network.empty()) {
            plan.error = QStringLiteral("No network interface holds ") + QString::fromStdString(listener.address);
            plan.targets.clear();
        }
    }
    plan.usable = true;
    return plan;
}

DeviceReachStarter::DeviceReachStarter(QObject* timerParent) : timerParent(timerParent) {}

DeviceReachStarter::~DeviceReachStarter() = default;

void DeviceReachStarter::Start(veyraInterface& facade)
{
    if (!plan) {
        plan = std::make_unique<Plan>(MakePlan(qEnvironmentVariable(DeviceReach::ListenerSetting),
                                               qEnvironmentVariable(DeviceReach::TargetsSetting)));
        if (!plan->error.isEmpty())
            TAVRIN_LOG(Error, Caller, plan->error.toStdString());
    }
    if (!plan->usable)
        return;
    const DeviceReach::Endpoint listener = plan->listener;
    const std::vector<DeviceReach::Endpoint> targets = plan->targets;
    const std::string network = plan->network;
    if (!facade.AddInterface(listener.address, listener.port)) {
        TAVRIN_LOG(Error, Caller, FormatLogMessage("Device listener {}:{} refused", listener.address, listener.port));
        return;
    }
    TAVRIN_LOG(Information, Caller,
               FormatLogMessage("Device listener {}:{}, {} discovery targets", listener.address, listener.port,
                                targets.size()));
    if (targets.empty())
        return;
    // The devices answer to the listener; asked again now and then, as a discovery pass would.
    auto ask = [targets, listener, network] {
        Veyra::quentaDriverInterface::GetInstance().PostedCall(
            [targets, listener, network](Quenta::IQuentaDriver& driver) {
                const auto service = Quenta::DiscoveryServiceOf(driver);
                if (!service)
                    return;
                service->SetPort(std::to_string(listener.port));
                std::vector<std::pair<boost::asio::ip::address, uint16_t>> endpoints;
                endpoints.reserve(targets.size());
                boost::system::error_code invalid;
                for (const auto& target : targets) {
                    const auto address = boost::asio::ip::make_address(target.address, invalid);
                    if (!invalid)
                        endpoints.emplace_back(address, target.port);
                }
                // Paced: a thousand replies at once would overflow the listener's receive buffer.
                service->SendDiscoRequestsTo(endpoints, network);
            });
    };
    ask();
    if (!timer) {
        timer = new QTimer(timerParent);
        QObject::connect(timer, &QTimer::timeout, timer, ask);
    }
    timer->start(DirectedDiscoveryIntervalMs);
}

void DeviceReachStarter::Stop()
{
    if (timer)
        timer->stop();
}
