#pragma once
// The current folder of the shell's in-app open and save dialogs (its subfolders, then its files
// matching the filters), the standard places, and the hand-over of the chosen path to whoever
// asked. Made by the shell that hosts the dialogs; lives and is called on the main thread only.

#include "FolderModel/foldernavigator.h"

#include <QAbstractListModel>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QQuickImageProvider;

class FileSystemListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString rootPath READ rootPath WRITE setRootPathProperty NOTIFY rootPathChanged)
    Q_PROPERTY(QString documentsLocation READ documentsLocation NOTIFY documentsLocationChanged)
    Q_PROPERTY(QString downloadsLocation READ downloadsLocation NOTIFY downloadsLocationChanged)
    Q_PROPERTY(QString genericDataLocation READ genericDataLocation NOTIFY dataLocationChanged)
    Q_PROPERTY(QString configsLocation READ configsLocation NOTIFY configsLocationChanged)
    Q_PROPERTY(
        FolderNavigator* folderNavigator READ folderNavigator WRITE setFolderNavigator NOTIFY folderNavigatorChanged)

public:
    using DialogCallback = std::function<void(QString filePath)>;

    enum Roles {
        FileNameRole = Qt::UserRole + 1,
        FilePathRole,
        FileIconRole,
        IsDirRole,
        IsFileRole,
        PathRole,
    };

    // The "fileIcon" of a folder row and of a file row, as the icon provider reads them.
    static const QString FolderIconId;
    static const QString FileIconId;

    explicit FileSystemListModel(QString configsFolder = QString(), QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString rootPath() const { return m_rootPath; }
    // Stores the path without listing it.
    void setRootPathProperty(const QString& path);
    FolderNavigator* folderNavigator() const { return m_folderNavigator; }
    void setFolderNavigator(FolderNavigator* navigator);
    QString currentFilter() const { return m_currentFilter; }

    // The provider stays the engine's; the model only hands it out while it exists.
    void setFileIconImageProvider(QQuickImageProvider* provider);
    // Rows past this count are not listed (the cut is logged).
    void setEntryLimit(int limit);
    int entryLimit() const { return m_entryLimit; }

public slots:
    void setRootPath(const QStringList& filters, const QString& path);
    void setRootPath(const QString& filter, const QString& path);
    QQuickImageProvider* fileIconImageProvider() const;
    QString documentsLocation() const;
    QString downloadsLocation() const;
    QString genericDataLocation() const;
    QString configsLocation() const;
    void openCallbackResult(const QString& filePath);
    QString fileFullPath(const QString& filePath, const QString& filter) const;
    QString fileFullName(const QString& filePath, const QString& filter) const;
    void saveCallbackResult(const QString& filePath, const QString& filter);
    bool fileExists(const QString& filePath, const QString& filter) const;

public:
    // Called by the native side that wants a file; the callback gets the choice, "" on cancel.
    void onOpenFileDialog(const QString& caption, const QString& dir, const QStringList& filters,
                          DialogCallback callback);
    void onSaveFileDialog(const QString& caption, const QString& filePath, const QString& filter,
                          DialogCallback callback);

signals:
    void rootPathChanged(const QString& rootPath);
    void documentsLocationChanged(const QString& documentsLocation);
    void downloadsLocationChanged(const QString& downloadsLocation);
    void dataLocationChanged(const QString& genericDataLocation);
    void configsLocationChanged(const QString& configsLocation);
    void folderNavigatorChanged(FolderNavigator* folderNavigator);
    void openFileDialog(const QString& caption, const QString& dir, const QStringList& filters);
    void saveFileDialog(const QString& caption, const QString& dir, const QString& fileName,
                        const QStringList& filters);
    void closeFileDialog();

private:
    QString m_configsFolder;
    QString m_rootPath;
    QList<QFileInfo> m_entries;
    QPointer<FolderNavigator> m_folderNavigator;
    QPointer<QQuickImageProvider> m_iconProvider;
    DialogCallback m_dialogCallback;
    QString m_currentFilter;
    int m_entryLimit;
};
