// Runs the shell documents' Qt Quick tests against stand-in context objects: a screen information
// map the tests resize, a start signal they fire, and the names the start-up would set. The native
// window type and the port recovery signal are the program's own; the system's dark setting is
// scripted.

#include "app/CustomQuickWindow/customquickwindow.h"
#include "app/Platform/system_theme.h"
#include "utils/portrecoverymanager.h"
#include "utils/utils.h"

#include <QCoreApplication>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQuickTest>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <unistd.h>

namespace {

// The start signal the page raises through the file management handler.
class StartSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void loadAngularView();
};

// The system's dark setting as a test sets it.
class ScriptedSystemTheme : public SystemTheme {
public:
    std::optional<quint32> AppsUseLightTheme() const override { return lightTheme; }
    quint32 lightTheme = 0;
};

ScriptedSystemTheme& ScriptedTheme()
{
    static ScriptedSystemTheme theme;
    return theme;
}

// Lets a test set, clear or leave undefined a root-context name, store the window geometry the
// shell reads, script the system's dark setting and read a native window's title bar theme.
class ContextNames : public QObject {
    Q_OBJECT
public:
    explicit ContextNames(QQmlEngine* engine) : QObject(engine), m_engine(engine) {}
    Q_INVOKABLE void set(const QString& name, const QVariant& value)
    {
        m_engine->rootContext()->setContextProperty(name, value);
    }
    Q_INVOKABLE void unset(const QString& name) { m_engine->rootContext()->setContextProperty(name, QVariant()); }
    Q_INVOKABLE void storeWindowOrigin(int left, int top)
    {
        storeGeometry("windowLeft", left);
        storeGeometry("windowTop", top);
    }
    Q_INVOKABLE void storeGeometry(const QString& key, const QVariant& value)
    {
        QSettings settings;
        settings.beginGroup("WindowGeometry");
        settings.setValue(key, value);
        settings.sync();
    }
    Q_INVOKABLE void setSystemDark(bool dark) { ScriptedTheme().lightTheme = dark ? 0 : 1; }
    Q_INVOKABLE QString titleBarTheme(QObject* window) const
    {
        auto* native = qobject_cast<CustomQuickWindow*>(window);
        return native ? native->currentTitleBarTheme() : QStringLiteral("<not a native window>");
    }
    Q_INVOKABLE void clearStoredGeometry()
    {
        QSettings settings;
        settings.remove("WindowGeometry");
        settings.sync();
    }

private:
    QQmlEngine* m_engine;
};

class Setup : public QObject {
    Q_OBJECT
public:
    Setup()
    {
        // The shell's stored geometry goes to a folder of this run only.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1"); // the engine refuses root otherwise
        QtWebEngineQuick::initialize();
    }

public slots:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName("Tavrin Shell Test");
        QCoreApplication::setApplicationName("Malvent Shell Test");
        SystemTheme::Install(&ScriptedTheme());
        qmlRegisterType<CustomQuickWindow>("CustomQuickWindow", 2, 12, "CustomQuickWindow");
        qmlRegisterRevision<QQuickWindow, 2>("CustomQuickWindow", 2, 12);
        qmlRegisterRevision<QWindow, 2>("CustomQuickWindow", 2, 12);
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        auto* screen = new QQmlPropertyMap(engine);
        screen->insert("width", 1920);
        screen->insert("height", 1080);
        screen->insert("screenUpdated", true);
        QQmlContext* context = engine->rootContext();
        context->setContextProperty("screenInfo", screen);
        context->setContextProperty("loadAngularView", new StartSignal(engine));
        context->setContextProperty("currentVersion", QStringLiteral("1.10.0.62"));
        context->setContextProperty("BUILD_VARIANT_STR", QString());
        context->setContextProperty("PROD_ENV", true);
        context->setContextProperty("portRecovery", PortRecoveryManager::instance());
        context->setContextProperty("programUtils", new Utils(engine));
        context->setContextProperty("rootHtml", QUrl("data:text/html,<title>start</title>"));
        context->setContextProperty("WebLogBridge", QVariant::fromValue<QObject*>(nullptr));
        context->setContextProperty("contextNames", new ContextNames(engine));
    }

private:
    QTemporaryDir m_config;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(malvent_shell, Setup)

#include "shelltests.moc"
