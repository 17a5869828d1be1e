#pragma once
// Screenshots of the page for a person to look at: with MALVENT_SHOTS_DIR set, the page as it is now
// at 1280x800, once in the light and once in the dark scheme, as "<name>-light.png" and
// "<name>-dark.png" in that folder; without it, nothing. Test thread only.
#include "accessiblepage.h"
#include "headlesschromium.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QString>

namespace PageTest {

inline void SavePageShots(HeadlessChromium& browser, const QString& name)
{
    const QString folder = qEnvironmentVariable("MALVENT_SHOTS_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    browser.Call("Emulation.setDeviceMetricsOverride",
                 {{"width", 1280}, {"height", 800}, {"deviceScaleFactor", 1}, {"mobile", false}});
    for (const char* scheme : {"light", "dark"}) {
        browser.Evaluate(QString("document.documentElement.dataset.theme = '%1'").arg(scheme));
        WaitOnPage([] { return false; }, 300); // a frame or more in the new scheme
        const QJsonObject shot = browser.Call("Page.captureScreenshot", {{"format", "png"}});
        QFile file(folder + "/" + name + "-" + scheme + ".png");
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::fromBase64(shot.value("result").toObject().value("data").toString().toLatin1()));
    }
}

} // namespace PageTest
