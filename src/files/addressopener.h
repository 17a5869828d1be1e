#pragma once

#include "fileinfo.h"

#include <QString>

#include <memory>

class QUrl;
class UrlOpener;

// Opens addresses with the desktop's handler: web addresses, and pages of the user manual in the
// data folder; anything else is refused. Owned by the file system interface; called on its
// caller's thread. The opener seam is set before the object is shared.
class AddressOpener {
public:
    explicit AddressOpener(const QString& dataPath);
    ~AddressOpener();

    void setUrlOpener(std::unique_ptr<UrlOpener> opener);
    bool openUrl(const QString& address, FileSystemError& error);
    // Hands an address the caller has vetted to the desktop's handler; true when it was taken.
    bool openWithDesktop(const QUrl& url);

private:
    const QString m_manualFolder;
    std::unique_ptr<UrlOpener> m_opener;
};
