#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>
#include <set>

struct CloudUpdateContext;
struct HandlerResponse;
struct MessageInfo;

// The firmware index: fetched from the cloud file store over HTTPS (GET_CLOUD_INFO, answered in a
// CLOUD_INFO push), cached compact, and answered from the cache or the packaged copy
// (GET_CACHED_FIRMWARE_INFO). An index whose push to the page would pass FsHelper::MaxIndexBytes
// is refused, so that it never ends the page's connection. Knows the index's class names and
// whether it offers an installer. Owned by the cloud update handler.
// Threads: the commands and every field on the control API's processing thread; a request's
// network handlers on the network thread, touching only that request and posting its end back.
class FirmwareIndex {
public:
    // The installer entries of the index that APPLY_SOFTWARE_UPDATE may run.
    static constexpr const char* InstallerClassName = "nimbrel.malvent.win";

    explicit FirmwareIndex(CloudUpdateContext& context);

    // Where the index is fetched from; what was known of the index before is read again.
    void SetEndpoint(const QString& url);

    void GetCloudInfo(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data);
    void GetCachedFirmwareInfo(HandlerResponse& response);

    // The class names of the index, read when first asked and with every index fetched.
    const std::set<QString>& ClassNames();
    // Whether the cached index lists the pair under the installer class.
    bool ListsInstaller(const QString& url, const QString& hash);

    // What the index costs the page's queue as the control API writes its push.
    static qint64 PushBytes(const QJsonObject& index);

    struct Request;

private:
    void Finished(const std::shared_ptr<Request>& request, bool failed, const QByteArray& body, const QString& error);
    // The cached index, else the packaged one; empty when neither reads.
    QJsonObject Cached();

    CloudUpdateContext& context;
    QString endpoint;
    std::optional<std::set<QString>> classNames;
};
