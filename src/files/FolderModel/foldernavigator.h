#pragma once
// The breadcrumbs of the in-app file dialogs: the standard place the listed folder lies in, then
// one crumb per folder below it. Made beside its FileSystemListModel by the shell that hosts the
// dialogs; main thread only.

#include <QAbstractListModel>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

class FileSystemListModel;

class FolderNavigator : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString basePath READ basePath WRITE setBasePath NOTIFY basePathChanged)

public:
    enum Roles {
        FolderNameRole = Qt::UserRole + 1,
        FolderPathRole,
    };

    // model: the folder model whose configurations folder the navigator reads; not owned.
    explicit FolderNavigator(FileSystemListModel* model = nullptr, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString basePath() const { return m_basePath; }
    void setBasePath(const QString& basePath);
    QString rootPath() const { return m_rootPath; }
    void setModel(FileSystemListModel* model) { m_model = model; }

public slots:
    void setRootPath(const QString& rootPath);

signals:
    void basePathChanged(const QString& basePath);

private:
    QString m_rootPath;
    QString m_basePath;
    QList<QPair<QString, QString>> m_crumbs;
    QPointer<FileSystemListModel> m_model;
};
