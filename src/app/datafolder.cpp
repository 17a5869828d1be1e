#include "datafolder.h"

#include "logging/HLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <iostream>

namespace {

constexpr const char* UserManualResource = ":/MalventUserManual";

// Before a file is removed or replaced: the owner's write bit, added to what the file has, so a
// read-only copy (from the resources) can go, and a failed removal leaves the file readable and
// writable by its owner only, never writable by all.
void AddOwnerWrite(const QFileInfo& file)
{
    if (file.isSymLink())
        return; // the link goes, its target's rights are not ours to change
    QFile::setPermissions(file.filePath(), file.permissions() | QFileDevice::WriteOwner);
}

// Plain files (hidden and system ones excepted), unsorted.
QFileInfoList PlainFiles(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
}

// Sub-folders (hidden ones excepted), unsorted. A folder reached through a symbolic link is left
// out: it may lead out of the tree, or back into it without end.
QStringList SubFolders(const QString& folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
}

// Copies source to target (which must not exist) with source's permissions, through a hidden
// temporary file in target's folder renamed into place once whole. Not synced to disk: start-up
// lays these folders out again on every start, and a sync per file was most of the copy's time.
bool CopyFile(const QString& source, const QString& target, QString& errorText)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        errorText = in.errorString();
        return false;
    }
    QTemporaryFile out(QFileInfo(target).path() + "/.copy.XXXXXX");
    if (!out.open()) {
        errorText = out.errorString();
        return false;
    }
    char block[64 * 1024];
    for (;;) {
        const qint64 read = in.read(block, sizeof block);
        if (read < 0) {
            errorText = in.errorString();
            return false;
        }
        if (read == 0)
            break;
        if (out.write(block, read) != read) {
            errorText = out.errorString();
            return false;
        }
    }
    // The owner, group and others bits alone: the "user" ones say what this process may do, and
    // would make a read-only file writable for a process that may write anything.
    const QFileDevice::Permissions rights =
        in.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    if (!out.flush() || !out.setPermissions(rights) || !out.rename(target)) {
        errorText = out.errorString();
        return false;
    }
    out.setAutoRemove(false);
    return true;
}

} // namespace

QString DataFolder::MakeSaveCache() const
{
    if (!IsSet())
        return QString();
    const QString saveCache = path + "/SaveCache";
    QDir().mkpath(saveCache);
    return saveCache;
}

QString DataFolder::LayOutBackEndFolders() const
{
    if (!IsSet())
        return QString();
    const QString definitionFiles = path + "/DefinitionFiles";
    DeleteRecursively(definitionFiles);
    CopyRecursively(QStringLiteral(":/DefinitionFiles"), definitionFiles, true);
    CopyRecursively(QStringLiteral(":/ProdFirmwareInfo"), path + "/firmwareInfo", true);
    const QString presetStorage = path + "/PresetStorage";
    QDir(presetStorage).removeRecursively();
    QDir().mkpath(presetStorage);
    return presetStorage;
}

void DataFolder::RefillUserManual() const
{
    if (!IsSet())
        return;
    const QString userManual = path + "/MalventUserManual";
    DeleteRecursively(userManual);
    CopyRecursively(QString::fromLatin1(UserManualResource), userManual, true);
}

void DataFolder::RefillExamples(const QString& examplesPath)
{
    if (examplesPath.isEmpty())
        return;
    QDir(examplesPath).removeRecursively();
    CopyRecursively(QStringLiteral(":/ExampleFiles"), examplesPath, true);
}

void DataFolder::CopyRecursively(const QString& source, const QString& destination, bool overwrite)
{
    TAVRIN_LOG(Debug, "Application::copyRecursively", (source + " " + destination).toStdString());
    const QFileInfoList files = PlainFiles(source);
    QDir().mkpath(destination);
    for (const QFileInfo& file : files) {
        const QString target = destination + "/" + file.fileName();
        const QFileInfo existing(target);
        if (existing.exists() || existing.isSymLink()) {
            if (!overwrite)
                continue;
            AddOwnerWrite(existing);
            QFile::remove(target);
        }
        QString errorText;
        if (!CopyFile(source + "/" + file.fileName(), target, errorText))
            std::cout << errorText.toStdString() << std::endl;
    }
    for (const QString& folder : SubFolders(source)) {
        QDir().mkpath(destination + "/" + folder);
        CopyRecursively(source + "/" + folder, destination + "/" + folder, overwrite);
    }
}

void DataFolder::DeleteRecursively(const QString& path)
{
    TAVRIN_LOG(Debug, "Application::deleteRecursively", path.toStdString());
    if (!QDir(path).exists())
        return;
    for (const QFileInfo& file : PlainFiles(path)) {
        AddOwnerWrite(file);
        QFile::remove(file.filePath());
    }
    for (const QString& folder : SubFolders(path))
        DeleteRecursively(path + "/" + folder);
}
