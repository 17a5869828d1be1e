/*
 * Records the press-and-hold switch as a property of the window; an unset one converts to 0.
 */
#include "Platform/tablet_pen_property.h"

#include <QVariant>
#include <QWindow>

void TabletPenProperty::DisablePressAndHold(QWindow& window)
{
    window.setProperty(PropertyName, PressAndHoldDisabled);
}

int TabletPenProperty::Value(const QWindow& window)
{
    return window.property(PropertyName).toInt();
}
