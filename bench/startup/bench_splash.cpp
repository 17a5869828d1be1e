// The splash window from its creation to its first frame, next to a bare QQuickWindow whose one
// painted item draws the same pictures at the same sizes (wordmark, brand mark, badge). Same
// process, same run, offscreen platform with Qt Quick's software renderer on both sides; the
// decoded pictures are kept between windows on both sides, as Qt Quick does.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QTimer>

#include <iterator>
#include <memory>

namespace {

// Screen information of a 1920 x 1080 screen: the splash's scale 1080 / 1329.
constexpr double Scale = 1080.0 / 1329.0;

// Waits for the window's first frame; false after 10 s.
bool WaitFirstFrame(QQuickWindow& window)
{
    QEventLoop loop;
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        swapped = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!swapped)
        loop.exec();
    return swapped;
}

void BM_SplashWindowToFirstFrame(benchmark::State& state)
{
    QQmlEngine engine;
    QQmlPropertyMap screen;
    screen.insert("width", 1920);
    screen.insert("height", 1080);
    QObject startSignal;
    engine.rootContext()->setContextProperty("screenInfo", &screen);
    engine.rootContext()->setContextProperty("loadAngularView", &startSignal);
    engine.rootContext()->setContextProperty("currentVersion", QStringLiteral("1.10.0.62"));
    engine.rootContext()->setContextProperty("BUILD_VARIANT_STR", QStringLiteral("Beta"));
    QQmlComponent component(&engine, QUrl("qrc:/qml/SplashWindow.qml"));
    if (!component.isReady()) {
        state.SkipWithError(component.errorString().toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QObject> made(component.create());
        auto* window = qobject_cast<QQuickWindow*>(made.get());
        if (!window || !WaitFirstFrame(*window)) {
            state.SkipWithError("no first frame");
            return;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}

// Draws the pictures at the splash's sizes; like Qt Quick's pixmap cache, each is rendered from
// its SVG file once and kept for later windows.
class Pictures : public QQuickPaintedItem {
public:
    void paint(QPainter* painter) override
    {
        painter->fillRect(boundingRect(), QColor("#0C1117"));
        static const struct {
            const char* file;
            QPointF at;
            QSize size;
        } pictures[] = {
            {":/AppFiles/malvent-full-logo-dark.svg", {0, 0}, QSize(int(338.46 * Scale), int(55 * Scale))},
            {":/AppFiles/OrvexPro_Logo_White.svg", {0, 60}, QSize(int(39.467 * Scale), int(37.867 * Scale))},
            {":/AppFiles/BETA.svg", {60, 60}, QSize(int(169 * Scale), int(67 * Scale))},
        };
        static QImage rendered[std::size(pictures)];
        for (std::size_t i = 0; i < std::size(pictures); ++i) {
            if (rendered[i].isNull()) {
                rendered[i] = QImage(pictures[i].size, QImage::Format_ARGB32_Premultiplied);
                rendered[i].fill(Qt::transparent);
                QPainter onto(&rendered[i]);
                QSvgRenderer(QString::fromLatin1(pictures[i].file)).render(&onto);
            }
            painter->drawImage(pictures[i].at, rendered[i]);
        }
    }
};

void BM_BareWindowToFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QQuickWindow window;
        window.setFlags(Qt::FramelessWindowHint | Qt::SplashScreen);
        window.resize(int(640 * Scale), int(360 * Scale));
        Pictures pictures;
        pictures.setSize(QSizeF(window.width(), window.height()));
        pictures.setParentItem(window.contentItem());
        window.show();
        if (!WaitFirstFrame(window)) {
            state.SkipWithError("no first frame");
            return;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}

BENCHMARK(BM_SplashWindowToFirstFrame)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWindowToFirstFrame)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Tavrin Splash Bench");
    QCoreApplication::setApplicationName("Malvent Splash Bench");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
