#pragma once

#include <QObject>

class QScreen;

// The process-wide screen information: scale factors of the screen the program shows on, as
// the shell and the web front end's layout document read them. Created by its accessor and
// kept until exit; lives on the main thread and is used only there.
class ScreenInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(double dpiScaleFactorY READ dpiScaleFactorY WRITE setDpiScaleFactorY NOTIFY dpiScaleFactorYChanged)
public:
    // The one object, made on the first call from the application's primary screen.
    static ScreenInfo* instance();

    double dpiScaleFactorY() const { return m_dpiScaleFactorY; }
    // An equal value (compared exactly) emits nothing.
    void setDpiScaleFactorY(double dpiScaleFactorY);

public slots:
    // Takes the values of `currentScreen`; without a screen the values held so far stay.
    void onCurrentScreenChanged(QScreen* currentScreen);

signals:
    void dpiScaleFactorYChanged(double dpiScaleFactorY);

private:
    ScreenInfo() = default;

    static constexpr double ReferenceDpi = 96.0;

    double m_dpiScaleFactorY = 0.0;
};
