/*
 * Opens an address through a replaceable `UrlOpener` if it is a web address with a host or an
 * existing file inside the manual folder, and logs and refuses the rest. The outcome is told
 * twice, by the return value and by the error object.
 */
#include "addressopener.h"

#include "fsinternal.h"
#include "url_opener.h"

#include <QFileInfo>
#include <QUrl>

using namespace FileSystemInternal;

// The log lines keep the file system interface's operation names, which the logs are read by.

AddressOpener::AddressOpener(const QString& dataPath)
    : m_manualFolder(dataPath + "/MalventUserManual"),
      m_opener(std::make_unique<DesktopUrlOpener>())
{}

AddressOpener::~AddressOpener() = default;

void AddressOpener::setUrlOpener(std::unique_ptr<UrlOpener> opener)
{
    // A null opener is ignored and the current one stays, so `m_opener` can be used without a
    // test.
    if (opener)
        m_opener = std::move(opener);
}

bool AddressOpener::openWithDesktop(const QUrl& url)
{
    return m_opener->openUrl(url);
}

bool AddressOpener::openUrl(const QString& address, FileSystemError& error)
{
    // Set first, so every early return leaves 500 behind; only the end replaces it with 200.
    error.Set(500, "Failed to open URL. An internal error occurred while trying to open.");
    // Completes what a user types, so "example.com" becomes an http address before the scheme is
    // tested.
    const QUrl url = QUrl::fromUserInput(address, QString(), QUrl::DefaultResolution);

    // Only web addresses, and pages of the user manual in the data folder.
    bool allowed = false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        allowed = !url.host().isEmpty();
    } else if (url.isLocalFile()) {
        // Canonical paths have links and ".." resolved and are empty for a missing file. The added
        // "/" keeps a sibling such as "MalventUserManual2" from matching.
        const QString manual = QFileInfo(m_manualFolder).canonicalFilePath();
        const QString target = QFileInfo(url.toLocalFile()).canonicalFilePath();
        allowed = !manual.isEmpty() && !target.isEmpty() && target.startsWith(manual + "/");
    }
    if (!allowed) {
        FS_LOG(Warning, "QtFileSystemInterface::openUrl", "Refused address: {}", url.toDisplayString());
        return false;
    }
    if (!m_opener->openUrl(url))
        return false;
    error.Set(200, OkText);
    return true;
}
