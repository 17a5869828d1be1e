#pragma once

#include <QObject>

// Tells the shell that the web application has started: the splash window's last loading
// milestone. The application owns one instance (the shell's "loadAngularView"); the file
// management handler emits the signal when the page says it has loaded. Main thread.
class LoadAngularView : public QObject {
    Q_OBJECT
public:
    explicit LoadAngularView(QObject* parent = nullptr);

    // Emits loadAngularView once per call.
    Q_INVOKABLE void loadAngularUIComponent();

signals:
    void loadAngularView();
};
