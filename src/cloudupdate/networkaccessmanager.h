#pragma once

#include "modelcontract/interfaces/inetworkaccessmanager.h"

#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QSslCertificate>

#include <atomic>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The program's one door to HTTP(S): issues GET and HEAD requests for code on any thread, relays
// each reply's progress and end through its own signals, aborts or cancels what is in flight and
// remembers whether the internet probe ever connected. One process-wide instance (instance()),
// made on the main thread at start-up; tests may make their own.
// Threads: get, head, isInternetAvailable from any thread; everything else, and every signal, on
// the instance's thread, which must run an event loop. The probe runs on the calling thread.
// HTTPS trusts the authorities of the trust store setting (the system's store when unset); a GET
// that brings fewer than a kilobyte in the stall time ends with an error, and a redirect is
// followed only within its host (another host when the setting allows it), never to plain http.
// The settings are read when the instance is made.
class NetworkAccessManager : public QObject, public INetworkAccessManager {
    Q_OBJECT
public:
    // Requests go on the wire this long after they are asked for.
    static constexpr int RequestDelayMs = 50;

    explicit NetworkAccessManager(QObject* parent = nullptr);
    ~NetworkAccessManager() override;

    // The process-wide instance, made on the first call; the calling thread becomes its thread.
    static NetworkAccessManager* instance();

    void get(QNetworkRequest request);
    void head(QNetworkRequest request);

    // True once a probe connected; never false again for the life of the object.
    bool isInternetAvailable() const;
    // Starts one probe of the probe setting's address; the result arrives later in the flag.
    // Without a probe address set nothing is tried.
    void checkInternetConnection();
    // Probe sockets not yet deleted (made, and their deletion not yet run).
    int probesInFlight() const;
    // Requests on the wire whose reply has neither ended nor been deleted; the instance's thread.
    int repliesInFlight() const { return inFlight; }

    // Running downloads stop following their replies (downloadCancelled); the replies carry on.
    void cancelDownloads();
    // Every GET still in flight is aborted; HEAD requests carry on.
    void abortAllAndClearCache() override;
    // Drops the connections kept for reuse, once no request is in flight.
    void clearConnectionCache();

    // Ends a reply with the program's own reason, which errorText then gives; the instance's thread.
    static void refuse(QNetworkReply* reply, const QString& why);
    // The reason a reply failed: the program's own (a stall, a refused redirect, a limit), else
    // the reply's error text.
    static QString errorText(QNetworkReply* reply);

signals:
    // A GET went on the wire: its reply, before any other signal of it.
    void started(QNetworkReply* reply);
    void finished(QNetworkReply* reply);
    void error(QNetworkReply* reply);
    void readyRead(QNetworkReply* reply);
    void downloadProgress(QNetworkReply* reply, qint64 bytesReceived, qint64 bytesTotal);
    void abortAll();
    void downloadCancelled();

private:
    enum class Verb { Get, Head };
    void schedule(Verb verb, QNetworkRequest request);
    void issue(Verb verb, const QNetworkRequest& request);
    void replyEnded();
    void clearWhenIdle();
    // The reply's stall watch (a child of the reply), stopped when the reply ends.
    QTimer* watchStall(QNetworkReply* reply);
    // Follows a redirect from one address to the next, or refuses it (the reply ends).
    bool allowRedirect(QNetworkReply* reply, const QUrl& from, const QUrl& target);

    std::unique_ptr<QNetworkAccessManager> manager;
    // Shared with the probe sockets, which may outlive this object.
    std::shared_ptr<std::atomic<bool>> internetAvailable;
    std::shared_ptr<std::atomic<int>> probes;
    // Replies issued and not yet ended; a cache clear asked for meanwhile waits for none.
    int inFlight = 0;
    bool clearPending = false;
    const std::optional<QList<QSslCertificate>> trustedAuthorities;
    const int stallSeconds;
    const bool foreignRedirects;
};
