#pragma once

#include "Platform/localmessageblock.h"

#include <QLocalServer>
#include <QString>

#include <map>

class QLocalSocket;

// The first instance's end of the hand-over: listens on the per-user socket, greets every
// connection and turns every block a second instance sends into fileLoaded(path). Made by the
// platform application in the first instance only and kept until the process ends. Main thread.
class OdalinLocalServer : public QLocalServer {
    Q_OBJECT
public:
    // Listens on name, a full path in a folder of this user's own; a socket file left there by an
    // instance that died is removed first. The socket is open to this user only. When listening
    // fails the object stays inert.
    explicit OdalinLocalServer(const QString& name);

    bool isListening() const;

signals:
    void fileLoaded(QString filePath);

public slots:
    virtual void slotNewConnection();
    void slotReadClient();

private:
    QLocalServer* server = nullptr;
    QLocalSocket* clientSocket = nullptr;
    // One reader per connection: blocks of two senders never mix.
    std::map<QLocalSocket*, LocalMessageBlockReader> readers;
};
