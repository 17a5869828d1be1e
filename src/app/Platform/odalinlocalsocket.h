#pragma once

#include "Platform/localmessageblock.h"

#include <QLocalSocket>
#include <QString>

// A second instance's end of the hand-over: connects to the first instance's per-user socket and
// sends it the path to open; the greeting that comes back is read and dropped. Lives until the
// process ends. Main thread (a local event loop of its own).
class OdalinLocalSocket : public QLocalSocket {
    Q_OBJECT
public:
    explicit OdalinLocalSocket(const QString& name);

    void connectToServer();
    // Writes one block; false when the text is too long for one.
    bool sendMessage(const QString& text);

signals:
    void serverConnected();

public slots:
    void slotReadyRead();
    void slotError(QLocalSocket::LocalSocketError error);
    void slotConnected();

private:
    QLocalSocket* socket = nullptr;
    LocalMessageBlockReader reader;
};
