#include "utils.h"
#include "threadhandoff.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

Utils::Utils(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<Utils*>("Utils*");
}

QUrl Utils::fromUserInput(const QString& userInput) const
{
    const QUrl blank = QUrl::fromUserInput(QStringLiteral("about:blank"));
    if (userInput.isEmpty())
        return blank;
    const QUrl url = QUrl::fromUserInput(userInput);
    return url.isValid() ? url : blank;
}

void Utils::runOnMainThreadAndWait(std::function<void()> task)
{
    if (!task)
        return;
    QCoreApplication* const app = QCoreApplication::instance();
    if (!app) {
        task();
        return;
    }

    QEventLoop loop;
    auto* timer = new QTimer; // no parent: it moves to the main thread and deletes itself there
    timer->setSingleShot(true);
    timer->moveToThread(app->thread());
    {
        const ThreadHandoff handoff(timer);
        QObject::connect(timer, &QObject::destroyed, &loop, &QEventLoop::quit);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, task = std::move(task)] {
            acceptHandoff(timer);
            task();
            timer->deleteLater();
        });
        // The timer now belongs to the main thread, so it must be started there.
        QMetaObject::invokeMethod(timer, "start", Qt::QueuedConnection, Q_ARG(int, 10));
    }
    loop.exec();
}
