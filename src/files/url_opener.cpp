/*
 * Passes an address to the desktop or records it under the lock that opened() also takes for its
 * copy.
 */
#include "url_opener.h"

#include <QDesktopServices>

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool RecordingUrlOpener::openUrl(const QUrl& url)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_opened.push_back(url);
    return m_accept;
}

std::vector<QUrl> RecordingUrlOpener::opened() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_opened;
}
