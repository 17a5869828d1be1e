/*
 * Stateless helpers around the shell's QML engine and its page: they build the page's address and
 * origin from the ports, fill the root context, compare document addresses and call into the
 * loaded QML by object and method name.
 */
#include "shellpage.h"

#include "ScreenInfo/screeninfo.h"
#include "programversion.h"
#include "utils/loadangularview.h"
#include "utils/portrecoverymanager.h"
#include "utils/utils.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>

namespace {

// The page takes the control API's port and access secret from its address.
constexpr const char* PageAddressPattern = "http://%1:%2/index.html?casPort=%3&casSecret=%4";

} // namespace

QUrl ShellPage::Address(quint16 httpPort, quint16 casPort, const QString& secret)
{
    // The secret is filled in last, so a "%" followed by a digit in it is not taken for a
    // placeholder by a later arg().
    return QUrl::fromUserInput(QString::fromLatin1(PageAddressPattern)
                                   .arg(QString::fromLatin1(PageHost))
                                   .arg(httpPort)
                                   .arg(casPort)
                                   .arg(secret));
}

QString ShellPage::Origin(quint16 httpPort)
{
    return QStringLiteral("http://%1:%2").arg(QString::fromLatin1(PageHost)).arg(httpPort);
}

void ShellPage::SetEngineProperties(QQmlContext& context, Utils& utils, LoadAngularView& loadAngularView)
{
    // These belong before the first document is loaded, as its bindings look the names up at once.
    // The context does not own the objects.
    context.setContextProperty(QStringLiteral("PROD_ENV"), true);
    context.setContextProperty(QStringLiteral("BUILD_VARIANT_STR"), QString());
    context.setContextProperty(QStringLiteral("portRecovery"), PortRecoveryManager::instance());
    context.setContextProperty(QStringLiteral("utils"), &utils);
    context.setContextProperty(QStringLiteral("loadAngularView"), &loadAngularView);
    context.setContextProperty(QStringLiteral("screenInfo"), ScreenInfo::instance());
    context.setContextProperty(QStringLiteral("currentVersion"), QString::fromLatin1(ProgramVersion));
    context.setContextProperty(QStringLiteral("systemResizeAvailable"), true);
}

bool ShellPage::IsRootDocument(const QUrl& url, const QUrl& rootUrl, const QUrl& engineBaseUrl)
{
    // An empty root address is relative too and resolves to the base itself.
    return url == rootUrl || (rootUrl.isRelative() && url == engineBaseUrl.resolved(rootUrl));
}

void ShellPage::PollErrorLogs(QQmlApplicationEngine& engine)
{
    const QList<QObject*> roots = engine.rootObjects();
    if (roots.isEmpty() || !roots.first())
        return;
    // Searches the whole tree below the first root, not just its direct children.
    if (QObject* webView = roots.first()->findChild<QObject*>(QStringLiteral("webView")))
        QMetaObject::invokeMethod(webView, "pollAndSendErrorLogs");
}
