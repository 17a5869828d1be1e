// Runs the in-app file dialogs' Qt Quick tests over the program's own folder model: each engine gets
// a FileSystemListModel with its FolderNavigator as "fileSystemListModel" and the "fileiconimage"
// provider, as a shell that hosts the dialogs sets them up, and the object "folders" through which a
// test fills the standard places and raises the native side's dialog requests. The standard places
// lie under a home folder of this run only; the other context objects are the shared stand-ins.

#include "shellharness.h"

#include "files/FolderModel/fileiconimageprovider.h"
#include "files/FolderModel/filesystemlistmodel.h"
#include "files/FolderModel/foldernavigator.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace {

// The folders the standard places resolve to, read as the model reads them.
QString Place(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location);
}

} // namespace

// The tests' hand on the folder model of one engine: a new model over emptied places for each test,
// entries made in real folders, and the dialog requests of the native side with the callback's
// results recorded. Owned by the engine.
class FolderHarness : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString documents READ documents CONSTANT)
    Q_PROPERTY(QString downloads READ downloads CONSTANT)
    Q_PROPERTY(QString data READ data CONSTANT)
    Q_PROPERTY(QString outside READ outside CONSTANT)
    Q_PROPERTY(QStringList callbackResults MEMBER m_callbackResults NOTIFY callbackResultsChanged)
public:
    FolderHarness(QQmlEngine* engine, QString home)
        : QObject(engine),
          m_engine(engine),
          m_home(std::move(home)),
          m_icons(new FileIconImageProvider)
    {
        engine->addImageProvider(QStringLiteral("fileiconimage"), m_icons); // the engine's from here on
    }

    QString documents() const { return Place(QStandardPaths::DocumentsLocation); }
    QString downloads() const { return Place(QStandardPaths::DownloadLocation); }
    QString data() const { return Place(QStandardPaths::GenericDataLocation); }
    // A folder under none of the standard places.
    QString outside() const { return m_home + QStringLiteral("/outside"); }

    // Documents, Downloads and the outside folder emptied, and a new model with its breadcrumbs
    // published as fileSystemListModel, its configurations folder configs. The generic data folder
    // keeps what the web engine stores there.
    Q_INVOKABLE QObject* reset(const QString& configs)
    {
        m_callbackResults.clear();
        emit callbackResultsChanged();
        for (const QString& folder : {documents(), downloads(), outside()}) {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
        QDir().mkpath(data());

        auto* model = new FileSystemListModel(configs, this);
        model->setFolderNavigator(new FolderNavigator(model, model));
        model->setFileIconImageProvider(m_icons);
        m_engine->rootContext()->setContextProperty(QStringLiteral("fileSystemListModel"), model);
        if (m_model)
            m_model->deleteLater(); // documents of the last test may still hold it
        m_model = model;
        return model;
    }

    // Folders and empty files under folder; names ending in "/" are folders.
    Q_INVOKABLE bool makeEntries(const QString& folder, const QStringList& names)
    {
        if (!QDir().mkpath(folder))
            return false;
        for (const QString& name : names) {
            const bool made =
                name.endsWith('/') ? QDir(folder).mkpath(name) : QFile(folder + "/" + name).open(QIODevice::WriteOnly);
            if (!made)
                return false;
        }
        return true;
    }

    // What the native side does when the program wants a file: the callback's results are kept.
    Q_INVOKABLE void requestOpenDialog(const QString& caption, const QString& folder, const QStringList& filters)
    {
        m_model->onOpenFileDialog(caption, folder, filters, [this](const QString& path) { record(path); });
    }
    Q_INVOKABLE void requestSaveDialog(const QString& caption, const QString& filePath, const QString& filter)
    {
        m_model->onSaveFileDialog(caption, filePath, filter, [this](const QString& path) { record(path); });
    }

signals:
    void callbackResultsChanged();

private:
    void record(const QString& path)
    {
        m_callbackResults.append(path);
        emit callbackResultsChanged();
    }

    QQmlEngine* m_engine;
    QString m_home;
    FileIconImageProvider* m_icons;
    QPointer<FileSystemListModel> m_model;
    QStringList m_callbackResults;
};

int main(int argc, char** argv)
{
    std::unique_ptr<QTemporaryDir> home;
    ShellTests::RunnerHooks hooks;
    hooks.beforeApplication = [&home] {
        // Documents and Downloads under the home folder, generic data under XDG_DATA_HOME.
        home = std::make_unique<QTemporaryDir>();
        const QString path = home->path();
        qputenv("HOME", path.toLocal8Bit());
        qputenv("XDG_DATA_HOME", (path + "/share").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (path + "/.cache").toLocal8Bit());
    };
    hooks.engineAvailable = [&home](QQmlEngine* engine) {
        engine->rootContext()->setContextProperty(QStringLiteral("folders"), new FolderHarness(engine, home->path()));
    };
    return ShellTests::RunQuickTests(argc, argv, "malvent_shell_folders", QUICK_TEST_SOURCE_DIR, hooks);
}

#include "foldertests.moc"
