#pragma once

#include <QUrl>

#include <mutex>
#include <vector>

// The desktop's default handler for addresses, behind the one call the file operations make.
// Owned by the file system interface; called on its caller's thread.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True when the system accepted the address.
    virtual bool openUrl(const QUrl& url) = 0;
};

// Hands the address to QDesktopServices (xdg-open and the like on Linux).
class DesktopUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
};

// Records every address instead of opening it, for tests and end-to-end runs that must never
// start a browser; answers with the acceptance it was given. Any thread.
class RecordingUrlOpener final : public UrlOpener {
public:
    explicit RecordingUrlOpener(bool accept = true) : m_accept(accept) {}
    bool openUrl(const QUrl& url) override;
    std::vector<QUrl> opened() const;

private:
    const bool m_accept;
    mutable std::mutex m_lock;
    std::vector<QUrl> m_opened;
};
