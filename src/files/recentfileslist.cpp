#include "recentfileslist.h"

#include "file_removal.h"
#include "file_times.h"
#include "filelimits.h"
#include "fsinternal.h"
#include "safefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

void FillTimes(FileInfo& info, const FileTimes& times)
{
    info.size = DecimalText(times.size);
    info.dateCreated = DecimalText(times.created);
    info.dateModified = DecimalText(times.modified);
}

} // namespace

RecentFilesList::RecentFilesList(QString folder) : m_folder(std::move(folder)) {}

QString RecentFilesList::filePath() const
{
    return m_folder + "/" + RecentFilesName;
}

std::vector<FileInfo>::iterator RecentFilesList::findLocked(const FileInfo& info)
{
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [&](const FileInfo& entry) { return entry.SameFile(info); });
}

void RecentFilesList::load()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.clear();
    QDir().mkpath(m_folder);

    QByteArray bytes;
    const SafeFile::ReadStatus status = SafeFile::ReadAll(filePath(), FileLimits::RecentFilesBytes, bytes);
    if (status == SafeFile::ReadStatus::OpenFailed)
        return; // first start: no list, and no file written
    // Anything but a JSON array, an oversized file included, is an empty list.
    const QJsonArray entries = QJsonDocument::fromJson(bytes).array();
    for (const QJsonValue& entry : entries)
        m_entries.push_back(FromJson(entry.toObject()));
    sortLocked();
}

void RecentFilesList::save()
{
    std::lock_guard<std::mutex> guard(m_lock);
    saveLocked();
}

void RecentFilesList::saveLocked()
{
    const QString path = filePath();
    if (m_entries.empty()) {
        QFile::remove(path);
        return;
    }
    QJsonArray entries;
    for (const FileInfo& info : m_entries)
        entries.append(ToJson(info));
    QDir().mkpath(m_folder);
    // A list that cannot be written leaves the previous file as it was.
    SafeFile::FailureCause cause = SafeFile::FailureCause::None;
    if (SafeFile::WriteAtomically(path, QJsonDocument(entries).toJson(QJsonDocument::Compact), &cause) !=
        SafeFile::WriteStatus::Written)
        FS_LOG(Warning, "QtFileSystemInterface::saveRecentFiles", "{} not written: {}", path,
               SafeFile::CauseText(cause));
}

void RecentFilesList::sort()
{
    std::lock_guard<std::mutex> guard(m_lock);
    sortLocked();
}

void RecentFilesList::sortLocked()
{
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const FileInfo& left, const FileInfo& right) { return OpenedAt(left) > OpenedAt(right); });
    // The most recently opened entry of each file survives.
    QSet<QPair<QString, QString>> seen;
    std::vector<FileInfo> kept;
    kept.reserve(m_entries.size());
    for (FileInfo& entry : m_entries) {
        const QPair<QString, QString> identity(entry.path, entry.name);
        if (seen.contains(identity))
            continue;
        seen.insert(identity);
        kept.push_back(std::move(entry));
    }
    m_entries = std::move(kept);
    saveLocked();
}

void RecentFilesList::add(const FileInfo& info, const QString& fullPath)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const QString now = DecimalText(QDateTime::currentSecsSinceEpoch());
    const auto entry = findLocked(info);
    if (entry != m_entries.end()) {
        entry->dateOpened = now; // size and the other times keep their values until the next save
    } else {
        const FileTimes times = FileTimesReader::Read(fullPath);
        m_entries.push_back(FileInfo{info.path, info.name, info.extension, DecimalText(times.size),
                                     DecimalText(times.created), DecimalText(times.modified), now});
    }
    sortLocked();
}

std::vector<FileInfo> RecentFilesList::first(int count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    sortLocked();
    if (count <= 0)
        return {};
    const auto taken = std::min<std::size_t>(static_cast<std::size_t>(count), m_entries.size());
    return std::vector<FileInfo>(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(taken));
}

bool RecentFilesList::remove(const FileInfo& info)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return removeLocked(info);
}

void RecentFilesList::removeAndWrite(const FileInfo& info)
{
    std::lock_guard<std::mutex> guard(m_lock);
    removeLocked(info);
    sortLocked();
}

bool RecentFilesList::removeLocked(const FileInfo& info)
{
    const auto entry = findLocked(info);
    if (entry == m_entries.end())
        return false;
    m_entries.erase(entry);
    return true;
}

bool RecentFilesList::contains(const FileInfo& info)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return findLocked(info) != m_entries.end();
}

bool RecentFilesList::rename(const FileInfo& info, const QString& newName)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto entry = findLocked(info);
    if (entry == m_entries.end())
        return false;
    entry->name = newName;
    sortLocked();
    return true;
}

void RecentFilesList::recordSaved(const FileInfo& info, const QString& fullPath, bool isNew, bool updateEntry)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (updateEntry) {
        const auto entry = findLocked(info);
        if (!isNew && entry != m_entries.end()) {
            FileTimesReader::TouchAccessTime(fullPath);
            const FileTimes times = FileTimesReader::Read(fullPath);
            FillTimes(*entry, times);
            entry->dateOpened = DecimalText(times.accessed);
        } else {
            FS_LOG(Debug, "QtFileSystemInterface::saveFile", "isNew: {} isInRecentFiles: {}", isNew,
                   entry != m_entries.end());
            FileInfo added{info.path, info.name, info.extension, {}, {}, {}, {}};
            FillTimes(added, FileTimesReader::Read(fullPath));
            added.dateOpened = DecimalText(QDateTime::currentSecsSinceEpoch());
            m_entries.push_back(std::move(added));
        }
    }
    sortLocked();
}

bool RecentFilesList::deleteListedFiles()
{
    // The log lines keep the name of the operation the user started.
    std::lock_guard<std::mutex> guard(m_lock);
    while (!m_entries.empty()) {
        const FileInfo& entry = m_entries.front();
        const QString fullPath = entry.path + "/" + entry.name + ProjectExtension; // whatever the entry's extension
        if (QFileInfo::exists(fullPath)) {
            if (!FileRemoval::AddOwnerWrite(fullPath)) {
                FS_LOG(Warning, "QtFileSystemInterface::deleteAllFiles", "Failed to set permissions for the file: {}",
                       fullPath);
                return false;
            }
            if (!QFile::remove(fullPath)) {
                FS_LOG(Warning, "QtFileSystemInterface::deleteAllFiles", "Failed to remove the file: {}", fullPath);
                return false;
            }
        } else {
            FS_LOG(Warning, "QtFileSystemInterface::deleteAllFiles", "Couldn't find file: {}", fullPath);
        }
        m_entries.erase(m_entries.begin());
        // The list on disk follows each deletion, so a stop part-way leaves it true.
        saveLocked();
    }
    return true;
}
