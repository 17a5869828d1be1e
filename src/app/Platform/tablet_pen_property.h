#pragma once

class QWindow;

// The tablet service's window property that turns the press-and-hold gesture off. This desktop
// has no such service: the setting is recorded on the window, where it can be read back.
namespace TabletPenProperty {

constexpr const char* PropertyName = "MicrosoftTabletPenServiceProperty";
constexpr int PressAndHoldDisabled = 1;

void DisablePressAndHold(QWindow& window);
// The value recorded on the window; 0 when none was.
int Value(const QWindow& window);

} // namespace TabletPenProperty
