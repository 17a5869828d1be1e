#include "HttpRequestHandler/malventhttprequesthandler.h"

#include "ScreenInfo/screeninfo.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QTcpSocket>

#include <optional>

namespace {

using Headers = QMap<QByteArray, QByteArray>;

// The page reads "dpiScaleFactor" of the array's first element: the shape is fixed.
QByteArray BuildLayoutDocument()
{
    const double factor = ScreenInfo::instance()->property("dpiScaleFactorY").toDouble();
    const QJsonArray document{QJsonObject{{QStringLiteral("dpiScaleFactor"), factor}}};
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

// First match wins, so ".woff2" must not be shadowed: ".woff" does not end ".woff2".
struct ContentType {
    const char* suffix;
    const char* value;
};
constexpr ContentType ContentTypes[] = {
    {".css", "text/css; charset=UTF-8"},     {".svg", "image/svg+xml; charset=UTF-8"},
    {".png", "image/png; charset=UTF-8"},    {".jpg", "image/jpg; charset=UTF-8"},
    {".jpeg", "image/jpeg; charset=UTF-8"},  {".ttf", "font/ttf; charset=UTF-8"},
    {".otf", "font/otf; charset=UTF-8"},     {".woff", "font/woff; charset=UTF-8"},
    {".woff2", "font/woff2; charset=UTF-8"}, {".js", "application/javascript; charset=UTF-8"},
};

// The request path with "." and ".." resolved ("\" counts as "/"), or nothing when it would
// leave the root: climbing above it, not starting at it (the root and the path are joined
// without a separator, so "-x/y" would name a sibling of the root), or holding a NUL (a file
// system name ends there).
std::optional<QString> ResolveUnderRoot(QString path)
{
    if (path.contains(QChar(u'\0')))
        return std::nullopt;
    path.replace(u'\\', u'/');
    if (!path.startsWith(u'/'))
        return std::nullopt;
    QStringList kept;
    for (const QString& segment : path.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (kept.isEmpty())
                return std::nullopt;
            kept.removeLast();
            continue;
        }
        kept.append(segment);
    }
    return QLatin1Char('/') + kept.join(u'/');
}

} // namespace

MalventHttpRequestHandler::MalventHttpRequestHandler(QString rootPath, QObject* parent)
    : HttpRequestHandler(std::move(rootPath), parent),
      m_layoutDocument(BuildLayoutDocument())
{
    TAVRIN_LOG(Debug, "MalventHttpRequestHandler::MalventHttpRequestHandler", m_layoutDocument.toStdString());
}

void MalventHttpRequestHandler::handleGetRequest(QTcpSocket* socket, QString path)
{
    Headers headers{{"Access-Control-Allow-Origin", "*"}};

    const qsizetype query = path.lastIndexOf(u'?');
    if (query >= 0)
        path.truncate(query);
    if (path.isEmpty() || path == QLatin1String("/"))
        path = QStringLiteral("/index.html");

    if (path.toLower().endsWith(QLatin1String("layoutdata.json"))) {
        headers.insert("Content-Type", "text/json; charset=UTF-8");
        if (!m_layoutDocument.isEmpty())
            headers.insert("Content-Length", QByteArray::number(m_layoutDocument.size()));
        writeResponse(socket, 200, "OK", headers);
        writeBody(socket, m_layoutDocument);
        return;
    }

    // A folder is no file to serve, though resource folders open for reading.
    const std::optional<QString> resolved = ResolveUnderRoot(path);
    const QString fileName = resolved ? rootPath() + *resolved : QString();
    QFile file(fileName);
    if (resolved && !QFileInfo(fileName).isDir() && file.open(QIODevice::ReadOnly)) {
        for (const ContentType& type : ContentTypes) {
            if (path.endsWith(QLatin1String(type.suffix))) {
                headers.insert("Content-Type", type.value);
                break;
            }
        }
        const QByteArray content = file.readAll();
        if (!content.isEmpty())
            headers.insert("Content-Length", QByteArray::number(content.size()));
        writeResponse(socket, 200, "OK", headers);
        writeBody(socket, content);
        return;
    }

    writeResponse(socket, 404, "NotFound", headers);
    TAVRIN_LOG(Warning, "MalventHttpRequestHandler::handleGetRequest",
               FormatLogMessage("Exited unsucessful handleGetRequest: {} write failed", path.toStdString()));
}
