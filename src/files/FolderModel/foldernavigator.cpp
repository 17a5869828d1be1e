/*
 * Turns the listed folder's path into a row of breadcrumbs, each holding a name and the full path
 * it leads to. Setting the root path finds the standard place containing it, makes that the first
 * crumb, and adds one crumb for each folder below. The base path outlives a call, because a folder
 * outside the standard places is measured against the one set earlier.
 */
#include "FolderModel/foldernavigator.h"

#include "FolderModel/filesystemlistmodel.h"
#include "fsinternal.h"

#include <QStandardPaths>

namespace {

// Whether path lies in folder: the folder itself or below it. A bare prefix ("/a/Documents2"
// against "/a/Documents") is another folder, and an unknown (empty) place holds nothing.
bool liesIn(const QString& path, const QString& folder)
{
    if (folder.isEmpty() || !path.startsWith(folder))
        return false;
    // Past the first test a path of a different size must be longer than the folder, so the
    // character read here exists.
    return path.size() == folder.size() || path.at(folder.size()) == QLatin1Char('/');
}

} // namespace

FolderNavigator::FolderNavigator(FileSystemListModel* model, QObject* parent)
    : QAbstractListModel(parent),
      m_model(model)
{}

int FolderNavigator::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_crumbs.size());
}

QVariant FolderNavigator::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& [name, path] = m_crumbs.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case FolderNameRole:
        return name;
    case FolderPathRole:
        return path;
    default:
        return {};
    }
}

QHash<int, QByteArray> FolderNavigator::roleNames() const
{
    return {{FolderNameRole, "folderName"}, {FolderPathRole, "folderPath"}};
}

void FolderNavigator::setBasePath(const QString& basePath)
{
    if (basePath == m_basePath)
        return;
    // Only the stored base changes; the crumbs are rebuilt by the next setRootPath.
    m_basePath = basePath;
    emit basePathChanged(m_basePath);
}

void FolderNavigator::setRootPath(const QString& rootPath)
{
    m_rootPath = rootPath;
    beginResetModel();
    m_crumbs.clear();

    // The standard places in the order they are tried; the locations are read afresh each time.
    // Outside all of them the earlier base place stays.
    const QList<QPair<QString, QString>> places{
        {QStringLiteral("Document"), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)},
        {QStringLiteral("Downloads"), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)},
        {QStringLiteral("Internal Storage"), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)},
    };
    QString label;
    // The first match wins, so a place nested inside another must be tried earlier or the outer
    // one would claim its folders.
    for (const auto& [name, location] : places) {
        if (liesIn(rootPath, location)) {
            label = name;
            m_basePath = location;
            break;
        }
    }
    m_crumbs.append({label, m_basePath});

    // The extra 1 skips the slash after the base. For "/s/Documents/a/b" under "/s/Documents" this
    // leaves "a/b" and so the crumbs "/s/Documents/a" and "/s/Documents/a/b". For the base itself
    // nothing remains and the first crumb stands alone.
    const QStringList parts = rootPath.mid(m_basePath.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    FS_LOG(Debug, "FolderNavigator::setRootPath", "{}", parts.join(QStringLiteral(", ")));
    QString crumbPath = m_basePath;
    for (const QString& part : parts) {
        crumbPath += QLatin1Char('/') + part;
        m_crumbs.append({part, crumbPath});
    }
    endResetModel();

    // Done after the crumbs are built, so it alters the announced base and later listings outside
    // the standard places, but not the present crumbs.
    if (m_model && liesIn(rootPath, m_model->configsLocation()))
        m_basePath = m_model->configsLocation();
    emit basePathChanged(m_basePath);
}
