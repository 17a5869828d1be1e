#include "networkaccessmanager.h"

#include "cloudsettings.h"

#include "controlapi/caslogging.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <sstream>
#include <thread>
#include <utility>

NetworkAccessManager::NetworkAccessManager(QObject* parent)
    : QObject(parent),
      manager(std::make_unique<QNetworkAccessManager>()),
      internetAvailable(std::make_shared<std::atomic<bool>>(false)),
      probes(std::make_shared<std::atomic<int>>(0)),
      trustedAuthorities(CloudSettings::TrustedAuthorities()),
      stallSeconds(CloudSettings::StallSeconds()),
      foreignRedirects(CloudSettings::ForeignRedirectsAllowed())
{
    checkInternetConnection();
    CAS_LOG(Debug, "NetworkAccessManager::NetworkAccessManager", "NAM Created");
}

NetworkAccessManager::~NetworkAccessManager()
{
    // The replies go with their manager, while this object is still whole to count them out.
    clearPending = false;
    manager.reset();
}

NetworkAccessManager* NetworkAccessManager::instance()
{
    static NetworkAccessManager single;
    return &single;
}

void NetworkAccessManager::get(QNetworkRequest request)
{
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    CAS_LOG(Information, "NetworkAccessManager::get", "NetworkAccessManager::get Thread ID: " + thread.str());
    schedule(Verb::Get, std::move(request));
}

void NetworkAccessManager::head(QNetworkRequest request)
{
    schedule(Verb::Head, std::move(request));
}

void NetworkAccessManager::schedule(Verb verb, QNetworkRequest request)
{
    auto start = [this, verb, request = std::move(request)] {
        QTimer::singleShot(RequestDelayMs, Qt::PreciseTimer, this, [this, verb, request] { issue(verb, request); });
    };
    // A timer can only be started on a thread with an event loop: other threads hand the start over.
    if (QThread::currentThread() == thread())
        start();
    else
        QMetaObject::invokeMethod(this, std::move(start), Qt::QueuedConnection);
}

namespace {

// The reason the program ended a reply, kept on the reply itself.
constexpr const char* RefusalProperty = "malventRefusal";

} // namespace

void NetworkAccessManager::refuse(QNetworkReply* reply, const QString& why)
{
    if (!reply || reply->isFinished())
        return;
    reply->setProperty(RefusalProperty, why);
    reply->abort();
}

QString NetworkAccessManager::errorText(QNetworkReply* reply)
{
    const QString refusal = reply->property(RefusalProperty).toString();
    return refusal.isEmpty() ? reply->errorString() : refusal;
}

void NetworkAccessManager::issue(Verb verb, const QNetworkRequest& given)
{
    QNetworkRequest request = given;
    if (trustedAuthorities) {
        QSslConfiguration tls = request.sslConfiguration();
        tls.setCaCertificates(*trustedAuthorities);
        request.setSslConfiguration(tls);
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = verb == Verb::Get ? manager->get(request) : manager->head(request);
    ++inFlight;
    auto ended = std::make_shared<bool>(false);
    const QPointer<QTimer> stall = verb == Verb::Get ? watchStall(reply) : nullptr;
    auto end = [this, ended, stall] {
        if (stall)
            stall->stop();
        if (!std::exchange(*ended, true))
            replyEnded();
    };
    // The reply already names the target when it asks: the hop's own address is kept here.
    connect(reply, &QNetworkReply::redirected, this, [this, reply, at = request.url()](const QUrl& target) mutable {
        if (allowRedirect(reply, at, target))
            at = target;
    });
    // A reply deleted by its receiver before it ended is no longer in flight either.
    connect(reply, &QObject::destroyed, this, end);
    // Direct, so that the error is out before the reply's own finished signal, which is then cut.
    connect(
        reply, &QNetworkReply::errorOccurred, this,
        [this, reply, verb, end](QNetworkReply::NetworkError) {
            if (verb == Verb::Get)
                CAS_LOG(Information, "NetworkAccessManager::get", "network access manager get: error occured");
            emit error(reply);
            reply->disconnect();
            end();
        },
        Qt::DirectConnection);
    if (verb == Verb::Get) {
        connect(this, &NetworkAccessManager::abortAll, reply, &QNetworkReply::abort);
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this, reply](qint64 received, qint64 total) { emit downloadProgress(reply, received, total); });
    }
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { emit readyRead(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, end] {
        emit finished(reply);
        reply->disconnect();
        end();
    });
    // Last, with the reply wired: a receiver may abort it at once.
    if (verb == Verb::Get)
        emit started(reply);
}

bool NetworkAccessManager::allowRedirect(QNetworkReply* reply, const QUrl& from, const QUrl& target)
{
    const bool downgrade = from.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
    const bool sameHost = target.host().compare(from.host(), Qt::CaseInsensitive) == 0;
    if (!downgrade && (sameHost || foreignRedirects)) {
        emit reply->redirectAllowed();
        return true;
    }
    const QString why = downgrade ? QStringLiteral("Redirect from https to %1 refused").arg(target.scheme())
                                  : QStringLiteral("Redirect to another host refused: %1").arg(target.host());
    CAS_LOG(Warning, "NetworkAccessManager::allowRedirect", why.toStdString());
    refuse(reply, why);
    return false;
}

// A GET that brings fewer than the minimum in a stall period ends: a server that trickles a byte
// at a time would otherwise hold the download, and the machine awake, for good.
QTimer* NetworkAccessManager::watchStall(QNetworkReply* reply)
{
    if (stallSeconds <= 0)
        return nullptr;
    auto* watch = new QTimer(reply);
    watch->setInterval(stallSeconds * 1000);
    auto received = std::make_shared<qint64>(0);
    auto seen = std::make_shared<qint64>(0);
    connect(reply, &QNetworkReply::downloadProgress, watch, [received](qint64 bytes, qint64) { *received = bytes; });
    connect(watch, &QTimer::timeout, reply, [this, reply, received, seen] {
        if (*received - *seen >= CloudSettings::StallMinimumBytes) {
            *seen = *received;
            return;
        }
        const QString why = QStringLiteral("Download stalled: fewer than %1 bytes in %2 s")
                                .arg(CloudSettings::StallMinimumBytes)
                                .arg(stallSeconds);
        CAS_LOG(Warning, "NetworkAccessManager::watchStall", why.toStdString());
        refuse(reply, why);
    });
    watch->start();
    return watch;
}

bool NetworkAccessManager::isInternetAvailable() const
{
    return internetAvailable->load();
}

int NetworkAccessManager::probesInFlight() const
{
    return probes->load();
}

void NetworkAccessManager::checkInternetConnection()
{
    const CloudSettings::ProbeTarget target = CloudSettings::InternetProbeTarget();
    if (!target.IsSet()) {
        CAS_LOG(Debug, "NetworkAccessManager::checkInternetConnection", "Internet Check skipped: no probe address set");
        return;
    }
    auto* socket = new QTcpSocket();
    socket->setProxy(QNetworkProxy::NoProxy);
    ++*probes;
    QObject::connect(socket, &QObject::destroyed, [count = probes] { --*count; });
    QObject::connect(
        socket, &QAbstractSocket::stateChanged, socket,
        [socket, flag = internetAvailable](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::ConnectedState) {
                flag->store(true);
                socket->abort();
                socket->deleteLater();
            }
            CAS_LOG(Debug, "NetworkAccessManager::checkInternetConnection",
                    "Internet Check state: " + std::to_string(static_cast<int>(state)));
        },
        Qt::DirectConnection);
    QObject::connect(
        socket, &QAbstractSocket::errorOccurred, socket,
        [socket](QAbstractSocket::SocketError failure) {
            CAS_LOG(Debug, "NetworkAccessManager::checkInternetConnection",
                    "Internet Check Socket error: " + std::to_string(static_cast<int>(failure)));
            // Only this probe's own connections: the deletion count stays wired.
            QObject::disconnect(socket, &QAbstractSocket::stateChanged, nullptr, nullptr);
            QObject::disconnect(socket, &QAbstractSocket::errorOccurred, nullptr, nullptr);
            socket->deleteLater();
        },
        Qt::DirectConnection);
    CAS_LOG(Debug, "NetworkAccessManager::checkInternetConnection", "Internet Check.");
    socket->connectToHost(target.host, target.port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void NetworkAccessManager::cancelDownloads()
{
    emit downloadCancelled();
    clearConnectionCache();
}

void NetworkAccessManager::abortAllAndClearCache()
{
    emit abortAll();
    clearConnectionCache();
}

void NetworkAccessManager::clearConnectionCache()
{
    // Qt ends its HTTP thread with the cache: a request still in flight would never end. The clear
    // waits until nothing is in flight.
    clearPending = true;
    clearWhenIdle();
}

void NetworkAccessManager::clearWhenIdle()
{
    if (!clearPending || inFlight > 0)
        return;
    clearPending = false;
    manager->clearConnectionCache();
}

void NetworkAccessManager::replyEnded()
{
    --inFlight;
    // Not from inside the reply's own signal: clearing ends the thread that still reports it.
    if (inFlight == 0 && clearPending)
        QTimer::singleShot(0, this, [this] { clearWhenIdle(); });
}
