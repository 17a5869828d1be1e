// The in-app file dialogs' models in an application started as the program starts: the shell's
// engine knows both types, refuses to create them, and reads an instance made here.

#include "apptest.h"

#include "files/FolderModel/fileiconimageprovider.h"
#include "files/FolderModel/filesystemlistmodel.h"
#include "files/FolderModel/foldernavigator.h"

#include <QCoreApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

#include <memory>

using namespace AppTest;

namespace {

constexpr const char* RowsDocument = R"(
import QtQml
import QtQml.Models
import FileSystemListModel 1.0
import FolderNavigator 1.0

QtObject {
    property FileSystemListModel listModel: fileSystemListModel
    property FolderNavigator crumbs: fileSystemListModel.folderNavigator
    readonly property string basePath: crumbs.basePath

    property Instantiator rows: Instantiator {
        model: fileSystemListModel
        delegate: QtObject {
            readonly property string text: fileName + "|" + filePath + "|" + fileIcon + "|" + isDir + "|" + isFile + "|" + path
        }
    }
    property Instantiator crumbRows: Instantiator {
        model: fileSystemListModel.folderNavigator
        delegate: QtObject {
            readonly property string text: folderName + "|" + folderPath
        }
    }

    function texts(instantiator) {
        var list = []
        for (var i = 0; i < instantiator.count; ++i)
            list.push(instantiator.objectAt(i).text)
        return list
    }
    function rowTexts() { return texts(rows) }
    function crumbTexts() { return texts(crumbRows) }
    function listWithText(path) { listModel.setRootPath("*.malv", path) }
    function listWithList(path) { listModel.setRootPath(["*.txt"], path) }
}
)";

QStringList Call(QObject* object, const char* function)
{
    QVariant result;
    if (!QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result)))
        return {QStringLiteral("call failed")};
    return result.toStringList();
}

// The item of that object name in the visual tree below root (view delegates have no QObject parent).
QQuickItem* FindItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = FindItem(child, name))
            return found;
    return nullptr;
}

// An application started as the program starts, and a folder model with its breadcrumbs over the
// child's "Documents/Shows": a folder "Arena", a project "Hall.malv" and "notes.txt". HOME is the
// child's "home" (set by the parent).
struct ShellWithModel {
    CommandLine line;
    TestApplication app{line.Count(), line.Words()};
    const QString documents = Q(ChildFolder() / "home" / "Documents");
    const QString shows = documents + "/Shows";
    FileSystemListModel model{Q(ChildFolder() / "configs")};
    FolderNavigator navigator{&model};

    // The engine with the model published as "fileSystemListModel", or none when the start fails.
    QQmlApplicationEngine* Start()
    {
        if (!app.initialize() || !app.Engine() || !QDir().mkpath(shows + "/Arena"))
            return nullptr;
        for (const char* name : {"Hall.malv", "notes.txt"}) {
            QFile file(shows + "/" + QString::fromLatin1(name));
            if (!file.open(QIODevice::WriteOnly))
                return nullptr;
        }
        model.setFolderNavigator(&navigator);
        app.Engine()->rootContext()->setContextProperty("fileSystemListModel", &model);
        return app.Engine();
    }
    ~ShellWithModel()
    {
        if (app.Engine())
            app.Engine()->rootContext()->setContextProperty("fileSystemListModel", QVariant());
    }
};

// The child's environment: its home under folder.
std::vector<std::string> HomeUnder(const fs::path& folder)
{
    const fs::path home = folder / "home";
    return {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_DATA_HOME=" + (home / "share").string()};
}

// ---- children ----

TEST(AppChild, DISABLED_TheShellKnowsTheFolderModelTypes)
{
    APP_CHILD_ONLY();
    CommandLine line;
    TestApplication app(line.Count(), line.Words());
    ASSERT_TRUE(app.initialize());
    QQmlApplicationEngine* const engine = app.Engine();
    ASSERT_NE(engine, nullptr);

    for (const char* type : {"FileSystemListModel", "FolderNavigator"}) {
        EXPECT_GE(qmlTypeId(type, 1, 0, type), 0) << type;
        // Usable as a type, never created by a document.
        QQmlComponent creating(engine);
        creating.setData(QByteArray("import ") + type + " 1.0\n" + type + " {}\n", QUrl("qrc:/qml/creating.qml"));
        std::unique_ptr<QObject> created(creating.create());
        EXPECT_EQ(created, nullptr) << type;
        EXPECT_TRUE(creating.isError()) << type;
        EXPECT_TRUE(creating.errorString().contains("CPP instance only")) << creating.errorString().toStdString();
    }
    // The desktop makes no instance.
    EXPECT_FALSE(engine->rootContext()->contextProperty("fileSystemListModel").isValid());
}

TEST(AppChild, DISABLED_ADocumentReadsTheRolesOfAnInstanceFromCpp)
{
    APP_CHILD_ONLY();
    ShellWithModel shell;
    QQmlApplicationEngine* const engine = shell.Start();
    ASSERT_NE(engine, nullptr);
    FileSystemListModel& model = shell.model;
    const QString& documents = shell.documents;
    const QString& shows = shell.shows;
    ASSERT_EQ(model.documentsLocation(), documents);

    QQmlComponent component(engine);
    component.setData(RowsDocument, QUrl("qrc:/qml/rows.qml"));
    std::unique_ptr<QObject> document(component.create());
    ASSERT_NE(document, nullptr) << component.errorString().toStdString();

    QMetaObject::invokeMethod(document.get(), "listWithText", Q_ARG(QVariant, shows));
    EXPECT_EQ(model.currentFilter(), "*.malv");
    EXPECT_EQ(Call(document.get(), "rowTexts"),
              (QStringList{"Arena|" + shows + "/Arena|folder|true|false|" + shows,
                           "Hall.malv|" + shows + "/Hall.malv|file|false|true|" + shows}));
    EXPECT_EQ(Call(document.get(), "crumbTexts"), (QStringList{"Document|" + documents, "Shows|" + shows}));
    EXPECT_EQ(document->property("basePath").toString(), documents);

    // A list as the first argument takes the list form, which keeps the earlier filter.
    QMetaObject::invokeMethod(document.get(), "listWithList", Q_ARG(QVariant, shows));
    EXPECT_EQ(model.currentFilter(), "*.malv");
    const QStringList rows = Call(document.get(), "rowTexts");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows.contains("notes.txt|" + shows + "/notes.txt|file|false|true|" + shows))
        << rows.join("\n").toStdString();
}

// The program's open dialog over the real model, breadcrumbs and icons.
TEST(AppChild, DISABLED_TheOpenDialogShowsTheModelsFolder)
{
    APP_CHILD_ONLY();
    ShellWithModel shell;
    QQmlApplicationEngine* const engine = shell.Start();
    ASSERT_NE(engine, nullptr);
    FileSystemListModel& model = shell.model;
    auto* icons = new FileIconImageProvider; // the engine's from here on
    engine->addImageProvider("fileiconimage", icons);
    model.setFileIconImageProvider(icons);
    model.setRootPath(QStringLiteral("*.malv"), shell.shows);

    QQuickWindow window;
    window.resize(1200, 800);
    QQmlComponent component(engine, QUrl("qrc:/qml/OpenFileDialog.qml"));
    std::unique_ptr<QObject> created(component.create());
    auto* dialog = qobject_cast<QQuickItem*>(created.get());
    ASSERT_NE(dialog, nullptr) << component.errorString().toStdString();
    dialog->setParentItem(window.contentItem());
    dialog->setSize(QSizeF(1200, 800));
    window.show();

    const auto item = [&](const QString& name) { return FindItem(dialog, name); };
    const bool shown = TestSupport::WaitFor([&] {
        QCoreApplication::processEvents();
        QQuickItem* hall = item("row:Hall.malv");
        QQuickItem* hallIcon = hall ? hall->childItems().value(0) : nullptr;
        QQuickItem* documentsIcon = item("documentsIcon");
        // Status 1: the image is ready, drawn by the provider.
        return item("row:Arena") && hallIcon && hallIcon->property("status").toInt() == 1 && item("crumb1") &&
               documentsIcon && documentsIcon->property("status").toInt() == 1;
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(item("row:Hall.malv")->childItems().value(0)->property("source").toUrl(),
              QUrl("image://fileiconimage/file"));
    EXPECT_EQ(FindItem(item("crumb0"), "folderText")->property("text").toString(), "Document");
    EXPECT_EQ(FindItem(item("crumb1"), "folderText")->property("text").toString(), "Shows");
    // The documents row of the quick access is marked: the navigator's base is documents.
    EXPECT_EQ(item("documentsLocation")->property("color").value<QColor>(), QColor("lightgrey"));
}

// ---- parents ----

class FolderModelRegistration : public TestSupport::TempFolderTest {};

TEST_F(FolderModelRegistration, TheShellKnowsBothTypesAndRefusesToCreateThem)
{
    ExpectPassed(RunChild("DISABLED_TheShellKnowsTheFolderModelTypes", folder));
}

TEST_F(FolderModelRegistration, ADocumentReadsTheRolesOfAnInstanceSetFromCpp)
{
    ExpectPassed(RunChild("DISABLED_ADocumentReadsTheRolesOfAnInstanceFromCpp", folder, HomeUnder(folder)));
}

TEST_F(FolderModelRegistration, TheProgramsOpenDialogShowsTheModelsFolder)
{
    ExpectPassed(RunChild("DISABLED_TheOpenDialogShowsTheModelsFolder", folder, HomeUnder(folder)));
}

} // namespace
