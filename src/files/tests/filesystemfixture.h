#pragma once
// A file system interface over a fresh data folder in a temporary folder, with its platform layers
// replaced by scripted dialogs, an address recorder and a catalogue-event recorder. The shell's
// QML engine is real; the splash card comes from the tests' resources.

#include "testsupport/hloggeroutput.h"
#include "testsupport/qttestapp.h"

#include "file_dialogs.h"
#include "qtfilesysteminterface.h"
#include "testsupport/tempfolder.h"
#include "url_opener.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQmlEngine>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Failure messages show texts, not bytes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace FileSystemTest {

inline QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

inline std::filesystem::path P(const QString& path)
{
    return std::filesystem::path(path.toStdString());
}

// Raised catalogue events, in order.
class CatalogEvents {
public:
    CatalogEventRaiser Raiser()
    {
        return [this](int code, const std::map<std::string, std::string>& values) {
            std::lock_guard<std::mutex> guard(lock);
            raised.emplace_back(code, values);
        };
    }
    std::vector<std::pair<int, std::map<std::string, std::string>>> Raised()
    {
        std::lock_guard<std::mutex> guard(lock);
        return raised;
    }

private:
    std::mutex lock;
    std::vector<std::pair<int, std::map<std::string, std::string>>> raised;
};

class FileSystemFixture : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        HLoggerOutput::Get();
        engine = std::make_unique<QQmlEngine>();
        dataPath = folder / "data";
        documentsPath = folder / "documents";
    }
    void TearDown() override
    {
        fs.reset();
        engine.reset();
        CoreTest::Pump();
    }

    // Builds the interface (again, when one exists: the old one is destroyed first).
    QtFileSystemInterface& Make()
    {
        fs.reset();
        fs = std::make_unique<QtFileSystemInterface>(Q(dataPath), Q(documentsPath), engine.get(), nullptr);
        auto scripted = std::make_unique<ScriptedFileDialogs>();
        dialogs = scripted.get();
        fs->setFileDialogs(std::move(scripted));
        auto recorder = std::make_unique<RecordingUrlOpener>(urlsAccepted);
        urls = recorder.get();
        fs->setUrlOpener(std::move(recorder));
        fs->setCatalogEventRaiser(events.Raiser());
        return *fs;
    }

    std::filesystem::path AppSettings() const { return dataPath / "appSettings"; }
    std::filesystem::path RecentFilesJson() const { return dataPath / "recentFiles" / "recentFiles.json"; }

    // Writes a file, making its folders.
    static void Put(const std::filesystem::path& path, const std::string& bytes = "{}")
    {
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(TestSupport::WriteFile(path, bytes)) << path;
    }
    static std::string Get(const std::filesystem::path& path) { return TestSupport::ReadFile(path); }

    // The names of a folder's entries, sorted.
    static std::vector<std::string> Entries(const std::filesystem::path& path)
    {
        std::vector<std::string> names;
        if (std::filesystem::exists(path))
            for (const auto& entry : std::filesystem::directory_iterator(path))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The data folder's entries, sorted, without the folders the interface makes for itself.
    std::vector<std::string> DataEntries() const
    {
        std::vector<std::string> names = Entries(dataPath);
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& n) { return n == "appSettings" || n == "recentFiles"; }),
                    names.end());
        return names;
    }

    static FileInfo Record(const std::filesystem::path& folder, const QString& name, const QString& extension = {})
    {
        FileInfo info;
        info.path = Q(folder);
        info.name = name;
        info.extension = extension;
        return info;
    }

    std::filesystem::path dataPath;
    std::filesystem::path documentsPath;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QtFileSystemInterface> fs;
    ScriptedFileDialogs* dialogs = nullptr;
    RecordingUrlOpener* urls = nullptr;
    bool urlsAccepted = true;
    CatalogEvents events;
};

} // namespace FileSystemTest
