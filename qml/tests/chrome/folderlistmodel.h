/*
 * Listing and breadcrumbs are rebuilt together by one call: setRootPath reads the folder from
 * disk, swaps the rows, records the call, then hands the path and the four locations to the
 * navigator, which derives its crumbs from the text alone. Rows are a snapshot, so a file made or
 * a location changed afterwards shows only after the next setRootPath. Dialog requests go the
 * other way: a request method merely raises a signal, and whoever handles it reports back through
 * a callback method, whose argument is appended to a list that tests read.
 */
#pragma once
// A folder model for the in-app file dialogs' tests, with the members the dialogs use: it lists a
// real folder (sub-folders, then the files matching the filter, each by name ignoring case), keeps
// breadcrumbs under its four locations and records the open-dialog callback's results. It stands
// in for the program's FileSystemListModel (module files), which links the program's core, and
// answers as it does; tests set the locations to temporary folders. Main thread only.

#include <QAbstractListModel>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQuickImageProvider>
#include <QStringList>

// Breadcrumbs of the listed folder: the location it lies under, then one crumb per folder below.
class FolderNavigatorStandIn : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString basePath MEMBER m_basePath NOTIFY basePathChanged)
public:
    // Values start above Qt::UserRole to stay clear of Qt's own roles. A new role needs a branch
    // in data() and a name in roleNames(), or delegates cannot read it.
    enum Roles { FolderNameRole = Qt::UserRole + 1, FolderPathRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_crumbs.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_crumbs.size()))
            return {};
        const auto& crumb = m_crumbs[index.row()];
        return role == FolderNameRole   ? QVariant(crumb.first)
               : role == FolderPathRole ? QVariant(crumb.second)
                                        : QVariant();
    }
    QHash<int, QByteArray> roleNames() const override
    {
        return {{FolderNameRole, "folderName"}, {FolderPathRole, "folderPath"}};
    }

    // bases: (label, folder) in the order they are tried.
    void setRootPath(const QString& path, const QList<QPair<QString, QString>>& bases, const QString& configs)
    {
        // The crumbs are replaced between begin and end of a reset, so attached views drop their
        // old rows instead of reading a half-built list.
        beginResetModel();
        m_crumbs.clear();
        QString base;
        QString label;
        // The first match wins, so order decides when one location lies inside another. An unset
        // location is skipped because every path starts with the empty string and it would match
        // at once.
        for (const auto& [name, folder] : bases) {
            if (!folder.isEmpty() && path.startsWith(folder)) {
                base = folder;
                label = name;
                break;
            }
        }
        // There is always a first crumb; when no location matched, its label and path are both
        // empty and the crumbs below start from the file system root.
        m_crumbs.append({label, base});
        QString crumbPath = base;
        // With base "/t/docs" and path "/t/docs/a/b", the rest "/a/b" gives the crumbs ("a",
        // "/t/docs/a") and ("b", "/t/docs/a/b"). Listing the base itself adds none.
        for (const QString& part : path.mid(base.size()).split('/', Qt::SkipEmptyParts)) {
            crumbPath += "/" + part;
            m_crumbs.append({part, crumbPath});
        }
        endResetModel();
        m_basePath = base;
        // The configurations folder overrides basePath only; the crumbs built above keep the
        // location they were matched to.
        if (!configs.isEmpty() && path.startsWith(configs))
            m_basePath = configs;
        emit basePathChanged(m_basePath);
    }

signals:
    void basePathChanged(const QString& basePath);

private:
    QList<QPair<QString, QString>> m_crumbs;
    QString m_basePath;
};

// The MEMBER properties are writable from QML, but writing one only stores the value and notifies.
// In particular, assigning rootPath lists nothing; only setRootPath() reads a folder.
class FolderListModelStandIn : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString documentsLocation MEMBER m_documents NOTIFY documentsLocationChanged)
    Q_PROPERTY(QString downloadsLocation MEMBER m_downloads NOTIFY downloadsLocationChanged)
    Q_PROPERTY(QString genericDataLocation MEMBER m_data NOTIFY dataLocationChanged)
    Q_PROPERTY(QString configsLocation MEMBER m_configs NOTIFY configsLocationChanged)
    Q_PROPERTY(QObject* folderNavigator READ folderNavigator CONSTANT)
    Q_PROPERTY(QString rootPath MEMBER m_root NOTIFY rootPathChanged)
    Q_PROPERTY(QStringList setRootPathCalls MEMBER m_calls NOTIFY rootPathChanged)
    Q_PROPERTY(QStringList callbackResults MEMBER m_callbackResults NOTIFY callbackResultsChanged)
    Q_PROPERTY(QStringList saveCallbackResults MEMBER m_saveCallbackResults NOTIFY callbackResultsChanged)
public:
    enum Roles { FileNameRole = Qt::UserRole + 1, FilePathRole, FileIconRole, IsDirRole, IsFileRole, PathRole };
    // The navigator is a member that also has this model as its QObject parent. Members are
    // destroyed before the QObject base, so it leaves the child list before the base deletes its
    // children.
    explicit FolderListModelStandIn(QObject* parent = nullptr) : QAbstractListModel(parent), m_navigator(this) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_entries.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_entries.size()))
            return {};
        const QFileInfo& entry = m_entries[index.row()];
        switch (role) {
        case FileNameRole:
            return entry.fileName();
        case FilePathRole:
            return entry.absoluteFilePath();
        case FileIconRole:
            return entry.isDir() ? QStringLiteral("folder") : QStringLiteral("file");
        case IsDirRole:
            return entry.isDir();
        case IsFileRole:
            return entry.isFile();
        // The folder that contains the entry, whereas FilePathRole includes the entry's own name.
        case PathRole:
            return entry.absolutePath();
        default:
            return {};
        }
    }
    QHash<int, QByteArray> roleNames() const override
    {
        return {{FileNameRole, "fileName"}, {FilePathRole, "filePath"}, {FileIconRole, "fileIcon"},
                {IsDirRole, "isDir"},       {IsFileRole, "isFile"},     {PathRole, "path"}};
    }

    QObject* folderNavigator() { return &m_navigator; }

    Q_INVOKABLE void setRootPath(const QString& filter, const QString& path) { setRootPath(QStringList{filter}, path); }
    Q_INVOKABLE void setRootPath(const QStringList& filters, const QString& path)
    {
        beginResetModel();
        const QDir folder(path);
        // Folders are queried without the name filters, since a pattern such as "*.json" would
        // hide them and leave no way down. Two queries also keep folders ahead of files. A folder
        // that does not exist gives no rows.
        m_entries =
            folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
        m_entries += folder.entryInfoList(filters, QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
        endResetModel();
        m_root = path;
        // One string per call, for instance "*.a, *.b /t/docs" for two filters.
        m_calls.append(filters.join(", ") + " " + path);
        // The navigator is updated before rootPathChanged goes out, so a handler of that signal
        // finds rows, rootPath and crumbs in agreement.
        m_navigator.setRootPath(
            path, {{"Document", m_documents}, {"Downloads", m_downloads}, {"Internal Storage", m_data}}, m_configs);
        emit rootPathChanged(path);
    }
    // As the program's model: the path with the filter's extension when it lacks it, and the
    // name of that path.
    Q_INVOKABLE QString fileFullPath(const QString& path, const QString& filter) const
    {
        // "*.json" becomes ".json", so "/t/a" turns into "/t/a.json" while "/t/a.json" stays as it
        // is. The comparison is case-sensitive: "/t/a.JSON" becomes "/t/a.JSON.json". A bare "*"
        // leaves an empty extension, which every path ends with, so the path is unchanged.
        QString extension = filter;
        if (extension.startsWith('*'))
            extension.remove('*');
        return path.endsWith(extension) ? path : path + extension;
    }
    Q_INVOKABLE QString fileFullName(const QString& path, const QString& filter) const
    {
        const QString fullPath = fileFullPath(path, filter);
        // Without a slash lastIndexOf gives -1, and the + 1 makes that 0, so the whole text is the
        // name.
        return fullPath.mid(fullPath.lastIndexOf('/') + 1);
    }
    Q_INVOKABLE bool fileExists(const QString& path, const QString& filter) const
    {
        const QString fullPath = fileFullPath(path, filter);
        // True for a folder of that name as well as for a file.
        return !fullPath.isEmpty() && QFileInfo::exists(fullPath);
    }
    // What the platform side does when the program asks for an open dialog.
    Q_INVOKABLE void requestOpenDialog(const QString& caption, const QString& folder, const QStringList& filters)
    {
        emit openFileDialog(caption, folder, filters);
    }
    Q_INVOKABLE void openCallbackResult(const QString& filePath)
    {
        m_callbackResults.append(filePath);
        emit callbackResultsChanged();
    }
    Q_INVOKABLE void saveCallbackResult(const QString& filePath, const QString& filter)
    {
        // Path and filter share one entry, as in "/t/a|*.json", so a test can compare both at
        // once.
        m_saveCallbackResults.append(filePath + "|" + filter);
        emit callbackResultsChanged();
    }
    Q_INVOKABLE void requestSaveDialog(const QString& caption, const QString& folder, const QString& fileName,
                                       const QStringList& filters)
    {
        emit saveFileDialog(caption, folder, fileName, filters);
    }

signals:
    void documentsLocationChanged();
    void downloadsLocationChanged();
    void dataLocationChanged();
    void configsLocationChanged();
    void rootPathChanged(const QString& path);
    void callbackResultsChanged();
    void closeFileDialog();
    void openFileDialog(const QString& caption, const QString& folder, const QStringList& filters);
    void saveFileDialog(const QString& caption, const QString& folder, const QString& fileName,
                        const QStringList& filters);

private:
    FolderNavigatorStandIn m_navigator;
    // Filled by setRootPath only; data() answers from these without listing the folder again.
    QFileInfoList m_entries;
    QString m_documents, m_downloads, m_data, m_configs, m_root;
    QStringList m_calls, m_callbackResults, m_saveCallbackResults;
};

// "image://fileiconimage/<id>": a plain square, as small as asked.
class FileIconImageStandIn : public QQuickImageProvider {
public:
    FileIconImageStandIn() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString&, QSize* size, const QSize& requestedSize) override
    {
        // An image with no source size asks with an invalid size and gets 16 x 16. Otherwise width
        // and height are capped at 64 separately: 128 x 32 gives 64 x 32.
        const QSize side = requestedSize.isValid() ? requestedSize.boundedTo(QSize(64, 64)) : QSize(16, 16);
        QImage image(side, QImage::Format_ARGB32);
        // A new QImage has uninitialised pixels, so the fill is what makes the result the same
        // every time.
        image.fill(Qt::darkGray);
        if (size)
            *size = side;
        return image;
    }
};
