#pragma once
// What the shell's Qt Quick test runners share: stand-ins for the context objects the documents
// read (screenInfo, systemResizeAvailable, the platform's signals, an updater, the macOS native
// window, the safe-area module), the harness object through which a test changes them and reads
// back what the documents logged, and the runner's entry. Main thread only.

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

namespace ShellTests {

// What console.log wrote from the last CaptureLog on, kept for the harness; everything still
// reaches the normal output.
void CaptureLog();
QStringList TakeLog();

} // namespace ShellTests

// Writable stand-in for the program's screen information, with the same property names.
class ScreenInfoStandIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(double availableWidth MEMBER m_availableWidth NOTIFY availableWidthChanged)
    Q_PROPERTY(double availableHeight MEMBER m_availableHeight NOTIFY availableHeightChanged)
    Q_PROPERTY(double dpiScaleFactor MEMBER m_dpiScaleFactor NOTIFY dpiScaleFactorChanged)
    Q_PROPERTY(double dpiScaleFactorX MEMBER m_dpiScaleFactorX NOTIFY dpiScaleFactorXChanged)
    Q_PROPERTY(double dpiScaleFactorY MEMBER m_dpiScaleFactorY NOTIFY dpiScaleFactorYChanged)
    Q_PROPERTY(double width MEMBER m_width NOTIFY widthChanged)
    Q_PROPERTY(double height MEMBER m_height NOTIFY heightChanged)
    Q_PROPERTY(bool screenUpdated MEMBER m_screenUpdated NOTIFY screenUpdatedChanged)
public:
    using QObject::QObject;

    Q_INVOKABLE void reset()
    {
        setProperty("availableWidth", 1920.0);
        setProperty("availableHeight", 1040.0);
        setProperty("dpiScaleFactor", 1.0);
        setProperty("dpiScaleFactorX", 1.0);
        setProperty("dpiScaleFactorY", 1.0);
        setProperty("width", 1920.0);
        setProperty("height", 1080.0);
        setProperty("screenUpdated", false);
    }

signals:
    void availableWidthChanged();
    void availableHeightChanged();
    void dpiScaleFactorChanged();
    void dpiScaleFactorXChanged();
    void dpiScaleFactorYChanged();
    void widthChanged();
    void heightChanged();
    void screenUpdatedChanged();

private:
    double m_availableWidth = 1920;
    double m_availableHeight = 1040;
    double m_dpiScaleFactor = 1;
    double m_dpiScaleFactorX = 1;
    double m_dpiScaleFactorY = 1;
    double m_width = 1920;
    double m_height = 1080;
    bool m_screenUpdated = false;
};

// The signals of the platform side that the root documents listen to, raised by the tests: the
// page's start, the address bar switches and the trackpad's gestures.
// It also stands in for the file management proxy (recording what is published) and receives every
// address handed to the desktop (recorded, never opened).
class PlatformSignals : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList published MEMBER m_published NOTIFY recorded)
    Q_PROPERTY(QStringList openedUrls MEMBER m_openedUrls NOTIFY recorded)
    Q_PROPERTY(QStringList messages MEMBER m_messages NOTIFY recorded)
public:
    explicit PlatformSignals(QObject* parent) : QObject(parent)
    {
        for (const char* scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(scheme, this, "openUrl");
    }
    ~PlatformSignals() override
    {
        for (const char* scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    Q_INVOKABLE QString fromUserInput(const QString& text) const { return QUrl::fromUserInput(text).toString(); }
    // Answers a settings request within the call, as the program's proxy does, with what the test
    // set as the settings answer.
    Q_INVOKABLE void processMessage(const QString& command, const QVariant& data)
    {
        Q_UNUSED(data);
        m_messages.append(command);
        emit recorded();
        if (command == "GET_APP_SETTINGS")
            emit responseReceived(
                QVariantMap{{"command", command}, {"statusCode", m_settingsStatus}, {"responseData", m_settingsData}});
    }
    Q_INVOKABLE bool getInitialSystemIsDark() const { return m_initialSystemIsDark; }
    Q_INVOKABLE void setInitialSystemIsDark(bool dark) { m_initialSystemIsDark = dark; }
    Q_INVOKABLE void setSettingsAnswer(int statusCode, const QVariant& responseData)
    {
        m_settingsStatus = statusCode;
        m_settingsData = responseData;
    }
    Q_INVOKABLE void processPublish(const QString& eventType)
    {
        m_published.append(eventType);
        emit recorded();
    }
    Q_INVOKABLE void clearRecords()
    {
        m_published.clear();
        m_openedUrls.clear();
        m_messages.clear();
        m_settingsStatus = 200;
        m_settingsData = QVariant();
        m_initialSystemIsDark = true;
        emit recorded();
    }
public slots:
    void openUrl(const QUrl& url)
    {
        m_openedUrls.append(url.toString());
        emit recorded();
    }
signals:
    void loadAngularView();
    void showAddressBar();
    void hideAddressBar();
    void recoveryPortAvailable(QVariant port);
    void pinch(QVariant scale, QVariant phase);
    void twoFingerDoubleTap();
    void recorded();
    void responseReceived(QVariant response);
    void appSettingsFileModified(QVariant data);
    void systemThemeChanged(bool isDark);

private:
    bool m_initialSystemIsDark = true;
    QStringList m_messages;
    int m_settingsStatus = 200;
    QVariant m_settingsData;
    QStringList m_published;
    QStringList m_openedUrls;
};

// Stands in for the update service of the macOS build: the tests raise its three signals; what the
// prompts ask of it is recorded.
class UpdaterStandIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList calls MEMBER m_calls NOTIFY called)
public:
    using QObject::QObject;
    Q_INVOKABLE void downloadUpdate(const QString& newVersion, const QString& downloadedUrl)
    {
        m_calls.append("download " + newVersion + " " + downloadedUrl);
        emit called();
    }
    Q_INVOKABLE void installUpdate(const QString& downloadedFilePath)
    {
        m_calls.append("install " + downloadedFilePath);
        emit called();
    }
    void clear()
    {
        m_calls.clear();
        emit called();
    }
signals:
    void newVersionAvailable(QString newVersion, QString downloadedUrl);
    void downloadProgress(double percent);
    void newVersionDownloaded(QString downloadedFilePath);
    void called();

private:
    QStringList m_calls;
};

// The macOS build's native window, as the macOS root document calls it: what the native side
// answers is set by the tests beforehand, and every call is recorded.
class MacWindowDouble : public QQuickWindow {
    Q_OBJECT
    Q_PROPERTY(bool isFullscreenDeferred READ isFullscreenDeferred CONSTANT)
    Q_PROPERTY(QStringList nativeCalls MEMBER m_calls NOTIFY called)
public:
    // Set before a window is made.
    static inline bool geometryRestored = false;
    static inline bool fullscreenDeferred = false;
    static inline bool systemDark = true;

    explicit MacWindowDouble(QWindow* parent = nullptr) : QQuickWindow(parent) {}
    bool isFullscreenDeferred() const { return fullscreenDeferred; }

    Q_INVOKABLE bool getSystemIsDark() const { return systemDark; }
    Q_INVOKABLE bool wasGeometryRestoredFromSettings() const { return geometryRestored; }
    Q_INVOKABLE void setNativeTitleBarTheme(const QString& theme) { record("title bar " + theme); }
    Q_INVOKABLE void startSystemThemeMonitoring() { record("start monitoring"); }
    Q_INVOKABLE void stopSystemThemeMonitoring() { record("stop monitoring"); }
    Q_INVOKABLE void triggerWebViewLayoutRefresh() { record("layout windowed"); }
    Q_INVOKABLE void triggerMaximizedWindowLayoutRefresh() { record("layout maximised"); }
    Q_INVOKABLE void refreshNativeTitleBar() { record("refresh title bar"); }
    Q_INVOKABLE void applyDeferredFullscreenState() { record("deferred full screen"); }
    Q_INVOKABLE void clearNativeCalls()
    {
        m_calls.clear();
        emit called();
    }

signals:
    void systemThemeChanged(bool isDark);
    void called();

private:
    void record(const QString& call)
    {
        m_calls.append(call);
        emit called();
    }
    QStringList m_calls;
};

// Stands in for the iOS build's safe-area module: the insets the tests configured.
class SafeAreaStandIn : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static inline QVariantMap insets{{"left", 0}, {"right", 0}, {"top", 0}, {"bottom", 0}};
    Q_INVOKABLE QVariantMap getSafeAreaMargins(QObject* window) const
    {
        Q_UNUSED(window);
        return insets;
    }
};

// The tests' hand on the engine's root context and on the captured log.
class ShellTestHarness : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* screen READ screen CONSTANT)
    Q_PROPERTY(QObject* platform MEMBER platform CONSTANT)
    Q_PROPERTY(QObject* updater MEMBER updater CONSTANT)
    Q_PROPERTY(int quits MEMBER quits NOTIFY quitsChanged)
public:
    explicit ShellTestHarness(QQmlEngine* engine)
        : QObject(engine),
          engine(engine),
          screenStandIn(new ScreenInfoStandIn(this))
    {
        // Qt.quit() in a document: counted, the test run goes on.
        connect(engine, &QQmlEngine::quit, this, [this] {
            ++quits;
            emit quitsChanged();
        });
        resetContext();
    }

    QObject* screen() const { return screenStandIn; }

    // A new empty temporary folder, removed with the harness or by the next call.
    Q_INVOKABLE QString newTemporaryFolder()
    {
        temporaryFolder = std::make_unique<QTemporaryDir>();
        return temporaryFolder->path();
    }
    Q_INVOKABLE void setSafeAreaInsets(int left, int right, int top, int bottom)
    {
        SafeAreaStandIn::insets = {{"left", left}, {"right", right}, {"top", top}, {"bottom", bottom}};
    }
    Q_INVOKABLE void setNativeWindow(bool geometryRestored, bool fullscreenDeferred, bool systemDark)
    {
        MacWindowDouble::geometryRestored = geometryRestored;
        MacWindowDouble::fullscreenDeferred = fullscreenDeferred;
        MacWindowDouble::systemDark = systemDark;
    }
    Q_INVOKABLE void storeGeometry(const QString& key, const QVariant& value)
    {
        QSettings settings;
        settings.beginGroup("WindowGeometry");
        if (value.isValid())
            settings.setValue(key, value);
        else
            settings.remove(key);
        settings.sync();
    }
    Q_INVOKABLE QVariant storedGeometry(const QString& key) const
    {
        QSettings settings;
        settings.beginGroup("WindowGeometry");
        return settings.value(key);
    }
    Q_INVOKABLE void clearStoredGeometry()
    {
        QSettings settings;
        settings.remove("WindowGeometry");
        settings.sync();
    }
    // Every context name back to its stand-in and the screen to 1920 x 1040 at scale 1; the log
    // is captured from here on.
    Q_INVOKABLE void resetContext()
    {
        ShellTests::CaptureLog();
        screenStandIn->reset();
        setContextProperty("screenInfo", QVariant::fromValue<QObject*>(screenStandIn));
        setContextProperty("systemResizeAvailable", true);
        platform->clearRecords();
        for (const char* name : {"loadAngularView", "fileSystemInterface", "portRecovery", "trackpadGestureBridge",
                                 "utils", "fileManagementProxy"})
            setContextProperty(name, QVariant::fromValue<QObject*>(platform));
        setContextProperty("rootHtml", QStringLiteral("data:text/html,<title>start</title>"));
        updater->clear();
        setContextProperty("applicationUpdater", QVariant::fromValue<QObject*>(updater));
        setContextProperty("currentVersion", QStringLiteral("1.10.0.62"));
        setSafeAreaInsets(0, 0, 0, 0);
    }
    Q_INVOKABLE void setContextProperty(const QString& name, const QVariant& value)
    {
        engine->rootContext()->setContextProperty(name, value);
    }
    // The name reads as undefined from then on, as in an engine that never had it.
    Q_INVOKABLE void removeContextProperty(const QString& name)
    {
        engine->rootContext()->setContextProperty(name, QVariant());
    }
    // Press, release and press again with a double-click, the button left down; Qt Quick Test's
    // own presses never make a double-click.
    Q_INVOKABLE void doubleClickHeld(QQuickItem* item, double x, double y)
    {
        QQuickWindow* window = item->window();
        const QPointF scene = item->mapToScene(QPointF(x, y));
        const QPointF global = window->mapToGlobal(scene);
        const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            QMouseEvent event(type, scene, scene, global, Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    }
    Q_INVOKABLE bool writeFile(const QString& path, const QString& text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    }
    Q_INVOKABLE QStringList takeLog() { return ShellTests::TakeLog(); }

signals:
    void quitsChanged();

private:
    QQmlEngine* engine;
    ScreenInfoStandIn* screenStandIn;
    PlatformSignals* platform = new PlatformSignals(this);
    UpdaterStandIn* updater = new UpdaterStandIn(this);
    int quits = 0;
    std::unique_ptr<QTemporaryDir> temporaryFolder;
};

namespace ShellTests {

// What a runner adds to the shared set-up: beforeApplication runs in the process that runs the
// tests, before its application object exists; engineAvailable for each test file's engine, after
// the harness is published as "harness".
struct RunnerHooks {
    std::function<void()> beforeApplication;
    std::function<void(QQmlEngine*)> engineAvailable;
};

// The runner's main: "--virtual-display" as the first argument runs the tests again on a virtual
// display of their own, for the ones that grab real pixels; MALVENT_CHROME_WEB_VIEW starts Qt
// WebView for the documents that hold a native web view.
int RunQuickTests(int argc, char** argv, const char* name, const char* sourceDir, const RunnerHooks& hooks = {});

} // namespace ShellTests
