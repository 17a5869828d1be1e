/*
 * Lets the user choose a design container and extracts the design inside it as compact JSON.
 * openKRTFile runs the dialog through the chooser, which fills `info`; readChosen then rebuilds
 * the path from `info`, reads the bytes through the store and parses them. A true result can still
 * carry the text "undefined", so callers have to look at both.
 */
#include "designfilereader.h"

#include "filechooser.h"
#include "filelimits.h"
#include "fsinternal.h"
#include "projectfilestore.h"
#include "utils/utils.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

using namespace FileSystemInternal;

// The log lines keep the file system interface's operation names, which the logs are read by.

DesignFileReader::DesignFileReader(FileChooser& chooser, const ProjectFileStore& store)
    : m_chooser(chooser),
      m_store(store)
{}

QStringList DesignFileReader::TypeIdentifiers()
{
    return {QStringLiteral("com.tavrin.orvex.malvent.resn"), QStringLiteral("com.tavrin.orvex.malvent.krt3")};
}

// When the chooser returns false, `result` is left alone and `error` holds whatever the chooser
// put there.
bool DesignFileReader::openKRTFile(FileInfo& info, QString& result, const QString& extension, FileSystemError& error)
{
    if (!m_chooser.openFileOnExtensionType(info, extension, error, TypeIdentifiers(), false, false)) {
        FS_LOG(Debug, "QtFileSystemInterface::openKRTFile", "Returning from OpenFileOnExtensionType");
        return false;
    }
    return readChosen(info, result, error);
}

bool DesignFileReader::readChosen(FileInfo& info, QString& result, FileSystemError& error)
{
    const QString fileName = info.name + info.extension;
    const QString fullName = info.path + "/" + fileName;
    FS_LOG(Debug, "QtFileSystemInterface::openKRTFile", "Selected File Full Name: {}", fullName);

    // Shown while the file is read and imported; SGF import restores the cursor when it is done.
    Utils::runOnMainThreadAndWait([] {
        // An override cursor needs a GUI application; under a plain QCoreApplication, or with no
        // application at all, the cast gives null and the step is skipped.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    });

    if (!QFileInfo::exists(fullName)) {
        error.Set(404, FileGoneText);
        FS_LOG(Debug, "QtFileSystemInterface::openKRTFile", "{} doesn't exist in the path", fullName);
        return false;
    }
    QByteArray bytes;
    if (!m_store.readExistingFile(fullName, FileLimits::DesignFileBytes, bytes, error))
        return false;

    // Tested after the read, so a missing or oversized file fails first, whatever its kind. The
    // match is case-sensitive and may lie anywhere in the name: "plan.krt3" is parsed, "plan.txt"
    // answers "undefined".
    if (!fileName.contains(QLatin1String(".resn")) && !fileName.contains(QLatin1String(".krt3"))) {
        result = QStringLiteral("undefined");
        return true;
    }
    FS_LOG(Debug, "QtFileSystemInterface::openKRTFile", ".resn/.krt3 file is selected");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        FS_LOG(Warning, "QtFileSystemInterface::openKRTFile", "File parsing failed: {}", parseError.errorString());
        error.Set(405, "File parsing failed: " + parseError.errorString());
        return false;
    }
    if (!document.isObject())
        return true; // valid JSON, but no container: the text stays as the caller passed it
    FS_LOG(Debug, "QtFileSystemInterface::openKRTFile", "Key Matches with Sgf");
    // A missing or non-object "SgfData" converts to an empty object and so ends in the "undefined"
    // branch.
    const QJsonObject sgfData = document.object().value(QLatin1String("SgfData")).toObject();
    if (!sgfData.contains(QLatin1String("Data"))) {
        result = QStringLiteral("undefined");
        return true;
    }
    // For {"SgfData":{"Data":{"a":1}}} the result is {"a":1}; a "Data" that is no object gives {}.
    const QJsonObject design = sgfData.value(QLatin1String("Data")).toObject();
    result = QString::fromUtf8(QJsonDocument(design).toJson(QJsonDocument::Compact));
    return true;
}
