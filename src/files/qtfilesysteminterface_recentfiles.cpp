// The recent-files list: in memory, newest first, and in "recentFiles.json".

#include "qtfilesysteminterface.h"

#include "file_times.h"
#include "filelimits.h"
#include "fsinternal.h"
#include "safefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

using namespace FileSystemInternal;

namespace {

const QString RecentFilesName = QStringLiteral("recentFiles.json");

QJsonObject ToJson(const FileInfo& info)
{
    return QJsonObject{{"path", info.path},
                       {"name", info.name},
                       {"extension", info.extension},
                       {"size", info.size},
                       {"dateCreated", info.dateCreated},
                       {"dateModified", info.dateModified},
                       {"dateOpened", info.dateOpened}};
}

FileInfo FromJson(const QJsonObject& object)
{
    // A missing key or a value that is not a string gives an empty field.
    return FileInfo{object.value("path").toString(),        object.value("name").toString(),
                    object.value("extension").toString(),   object.value("size").toString(),
                    object.value("dateCreated").toString(), object.value("dateModified").toString(),
                    object.value("dateOpened").toString()};
}

// Text that is not a number reads as 0, so such entries sort last.
qint64 OpenedAt(const FileInfo& info)
{
    return info.dateOpened.toLongLong();
}

} // namespace

std::vector<FileInfo>::iterator QtFileSystemInterface::findRecentFile(const FileInfo& info)
{
    return std::find_if(m_recentFiles.begin(), m_recentFiles.end(),
                        [&](const FileInfo& entry) { return entry.SameFile(info); });
}

void QtFileSystemInterface::loadRecentFiles()
{
    std::lock_guard<std::mutex> guard(m_recentFilesLock);
    m_recentFiles.clear();
    QDir().mkpath(m_recentFilesPath);

    QByteArray bytes;
    const SafeFile::ReadStatus status =
        SafeFile::ReadAll(m_recentFilesPath + "/" + RecentFilesName, FileLimits::RecentFilesBytes, bytes);
    if (status == SafeFile::ReadStatus::OpenFailed)
        return; // first start: no list, and no file written
    // Anything but a JSON array, an oversized file included, is an empty list.
    const QJsonArray entries = QJsonDocument::fromJson(bytes).array();
    for (const QJsonValue& entry : entries)
        m_recentFiles.push_back(FromJson(entry.toObject()));
    sortRecentFilesLocked();
}

void QtFileSystemInterface::saveRecentFiles()
{
    std::lock_guard<std::mutex> guard(m_recentFilesLock);
    saveRecentFilesLocked();
}

void QtFileSystemInterface::saveRecentFilesLocked()
{
    const QString path = m_recentFilesPath + "/" + RecentFilesName;
    if (m_recentFiles.empty()) {
        QFile::remove(path);
        return;
    }
    QJsonArray entries;
    for (const FileInfo& info : m_recentFiles)
        entries.append(ToJson(info));
    QDir().mkpath(m_recentFilesPath);
    // A list that cannot be written leaves the previous file as it was.
    SafeFile::WriteAtomically(path, QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

void QtFileSystemInterface::sortRecentFiles()
{
    std::lock_guard<std::mutex> guard(m_recentFilesLock);
    sortRecentFilesLocked();
}

void QtFileSystemInterface::sortRecentFilesLocked()
{
    std::stable_sort(m_recentFiles.begin(), m_recentFiles.end(),
                     [](const FileInfo& left, const FileInfo& right) { return OpenedAt(left) > OpenedAt(right); });
    // The most recently opened entry of each file survives.
    QSet<QPair<QString, QString>> seen;
    std::vector<FileInfo> kept;
    kept.reserve(m_recentFiles.size());
    for (FileInfo& entry : m_recentFiles) {
        const QPair<QString, QString> identity(entry.path, entry.name);
        if (seen.contains(identity))
            continue;
        seen.insert(identity);
        kept.push_back(std::move(entry));
    }
    m_recentFiles = std::move(kept);
    saveRecentFilesLocked();
}

void QtFileSystemInterface::addToRecentFiles(const FileInfo& info, QFileDevice& file)
{
    std::lock_guard<std::mutex> guard(m_recentFilesLock);
    addToRecentFilesLocked(info, file.fileName());
}

void QtFileSystemInterface::addToRecentFilesLocked(const FileInfo& info, const QString& fullPath)
{
    const QString now = DecimalText(QDateTime::currentSecsSinceEpoch());
    const auto entry = findRecentFile(info);
    if (entry != m_recentFiles.end()) {
        entry->dateOpened = now; // size and the other times keep their values until the next save
    } else {
        const FileTimes times = FileTimesReader::Read(fullPath);
        m_recentFiles.push_back(FileInfo{info.path, info.name, info.extension, DecimalText(times.size),
                                         DecimalText(times.created), DecimalText(times.modified), now});
    }
    sortRecentFilesLocked();
}

std::vector<FileInfo> QtFileSystemInterface::getRecentFiles(FileSystemError& error, int count)
{
    std::lock_guard<std::mutex> guard(m_recentFilesLock);
    sortRecentFilesLocked();
    error.Set(200, OkText);
    if (count <= 0)
        return {};
    const auto taken = std::min<std::size_t>(static_cast<std::size_t>(count), m_recentFiles.size());
    return std::vector<FileInfo>(m_recentFiles.begin(), m_recentFiles.begin() + static_cast<std::ptrdiff_t>(taken));
}

bool QtFileSystemInterface::removeFromRecentFiles(const FileInfo& info)
{
    std::lock_guard<std::mutex> guard(m_recentFilesLock);
    return removeFromRecentFilesLocked(info);
}

bool QtFileSystemInterface::removeFromRecentFilesLocked(const FileInfo& info)
{
    const auto entry = findRecentFile(info);
    if (entry == m_recentFiles.end())
        return false;
    m_recentFiles.erase(entry);
    return true;
}
