// The in-app file dialogs' models in an application started as the program starts: the shell's
// engine knows both types, refuses to create them, and reads an instance made here.

#include "apptest.h"

#include "files/FolderModel/filesystemlistmodel.h"
#include "files/FolderModel/foldernavigator.h"

#include <QCoreApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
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
    CommandLine line;
    TestApplication app(line.Count(), line.Words());
    ASSERT_TRUE(app.initialize());
    QQmlApplicationEngine* const engine = app.Engine();
    ASSERT_NE(engine, nullptr);

    // HOME is the child's "home": documents are its "Documents".
    const QString documents = Q(ChildFolder() / "home" / "Documents");
    const QString shows = documents + "/Shows";
    ASSERT_TRUE(QDir().mkpath(shows + "/Arena"));
    for (const char* name : {"Hall.malv", "notes.txt"}) {
        QFile file(shows + "/" + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    FileSystemListModel model(Q(ChildFolder() / "configs"));
    FolderNavigator navigator(&model);
    model.setFolderNavigator(&navigator);
    ASSERT_EQ(model.documentsLocation(), documents);
    engine->rootContext()->setContextProperty("fileSystemListModel", &model);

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

    engine->rootContext()->setContextProperty("fileSystemListModel", QVariant());
}

// ---- parents ----

class FolderModelRegistration : public TestSupport::TempFolderTest {};

TEST_F(FolderModelRegistration, TheShellKnowsBothTypesAndRefusesToCreateThem)
{
    ExpectPassed(RunChild("DISABLED_TheShellKnowsTheFolderModelTypes", folder));
}

TEST_F(FolderModelRegistration, ADocumentReadsTheRolesOfAnInstanceSetFromCpp)
{
    const fs::path home = folder / "home";
    ExpectPassed(RunChild("DISABLED_ADocumentReadsTheRolesOfAnInstanceFromCpp", folder,
                          {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                           "XDG_DATA_HOME=" + (home / "share").string()}));
}

} // namespace
