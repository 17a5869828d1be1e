#include "installerlauncher.h"

#include "cloudupdatecontext.h"
#include "firmwareindex.h"

#include "controlapi/messagehandler.h"
#include "files/url_opener.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <QUrl>

InstallerLauncher::InstallerLauncher(CloudUpdateContext& context, FirmwareIndex& index) : context(context), index(index)
{}

void InstallerLauncher::Remember(const QString& hash, const QString& name, const QString& from)
{
    fileHash = hash;
    fileName = name;
    url = from;
}

void InstallerLauncher::Forget()
{
    fileHash.clear();
    fileName.clear();
    url.clear();
}

void InstallerLauncher::ApplySoftwareUpdate(HandlerResponse& response)
{
    CU_LOG(Debug, "APPLY_SOFTWARE_UPDATE");
    if (fileName.isEmpty()) {
        response.status = 400;
        response.response.insert("error", "Software update failed: update file not found");
        return;
    }
    const QString folder = context.cache->getUpdateDataPath();
    const QString path = folder + "/" + fileName;
    // Only an installer the index offers for this program, still matching its hash, is run.
    if (index.ListsInstaller(url, fileHash) && context.cache->validateDownload(folder, fileName, fileHash)) {
        CU_LOG(Debug, "SW Update is valid, launching installer");
        if (context.installerOpener) {
            context.installerOpener->openUrl(QUrl::fromLocalFile(path));
        } else {
            DesktopUrlOpener opener;
            opener.openUrl(QUrl::fromLocalFile(path));
        }
        if (context.quit) {
            context.quit();
        } else {
            QCoreApplication* app = QCoreApplication::instance();
            QMetaObject::invokeMethod(app, [app] { QTimer::singleShot(100, app, [] { QCoreApplication::exit(0); }); });
        }
        response.response.insert("message", "Successfully launched software update");
        return;
    }
    response.status = 400;
    response.response.insert("error", "Software update failed: file is invalid or inaccessible");
    CU_LOG(Warning, "Software update failed for " + fileName.toStdString() + " file is invalid or inaccessible");
    Forget();
}
