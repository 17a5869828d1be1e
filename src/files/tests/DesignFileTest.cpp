// Design-file containers of the prediction tools, chosen in the open dialog and read.

#include "filesystemfixture.h"

#include <QCursor>
#include <QGuiApplication>

#include <cstdio>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace FileSystemTest;

namespace {

// Runs the same kind of read through the whole file-system interface from the shared fixture, with
// dialog answers queued as paths. The base SetUp has to come before Make(), and the cursor stack
// is emptied before the base TearDown.
class DesignFileTest : public FileSystemFixture {
protected:
    void SetUp() override
    {
        FileSystemFixture::SetUp();
        Make();
    }
    void TearDown() override
    {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        FileSystemFixture::TearDown();
    }
    bool Open(const fs::path& chosen, QString& result, FileSystemError& error)
    {
        dialogs->queueAnswer(Q(chosen));
        FileInfo info;
        // Here fs is the fixture's member, not the namespace alias. The two can share a name
        // because a name before :: is looked up only among namespaces and types, so fs::path still
        // finds the alias.
        return fs->openKRTFile(info, result, "", error);
    }
};

TEST_F(DesignFileTest, TheContainerGivesItsDesignAsCompactText)
{
    struct Case {
        const char* file;
        std::string content;
        const char* result;
    };
    // A missing SgfData, a missing Data or a scalar SgfData gives the text "undefined", while an
    // array as Data gives "{}". The name decides whether the file is parsed: Plain.json holds a
    // valid container yet gives "undefined", and Upper.RESN is not JSON yet does not fail, as the
    // match is case-sensitive. A top-level array also succeeds but leaves the result as it was.
    const std::vector<Case> cases{
        {"Hall.resn", R"({"FileType":"x","SgfData":{"Data":{"a": [1, 2]}},"QRData":{}})", R"({"a":[1,2]})"},
        {"Hall.krt3", "{\n  \"SgfData\": {\n    \"Data\": {\"groups\": [{\"n\": \"Main L\"}], \"v\": 2}\n  }\n}",
         R"({"groups":[{"n":"Main L"}],"v":2})"},
        {"NoSgf.resn", R"({"FileType":"x","ProjectData":{}})", "undefined"},
        {"NoData.resn", R"({"SgfData":{"Other":1}})", "undefined"},
        {"ArrayData.resn", R"({"SgfData":{"Data":[1,2]}})", "{}"},
        {"ScalarSgf.resn", R"({"SgfData":5})", "undefined"},
        {"Hall.krt3.bak", R"({"SgfData":{"Data":{"b":true}}})", R"({"b":true})"}, // ".krt3" anywhere in the name
        {"Upper.RESN", "not json at all", "undefined"},                           // not parsed
        {"Plain.json", R"({"SgfData":{"Data":{}}})", "undefined"},
        {"Array.resn", "[1, 2, 3]", "untouched"}, // valid JSON but no container
    };
    for (const Case& c : cases) {
        Put(folder / "designs" / c.file, c.content);
        // The marker tells a result that was never written from one set to empty or "undefined";
        // the Array.resn case depends on it.
        QString result = "untouched";
        FileSystemError error{200, "OK"};
        EXPECT_TRUE(Open(folder / "designs" / c.file, result, error)) << c.file;
        EXPECT_EQ(result, c.result) << c.file;
        EXPECT_EQ(error.code, 200u) << c.file;
    }
}

TEST_F(DesignFileTest, TheDialogOffersDesignFilesFromTheRememberedFolder)
{
    Put(folder / "designs" / "Hall.resn", R"({"SgfData":{"Data":{}}})");
    QString result;
    FileSystemError error;
    ASSERT_TRUE(Open(folder / "designs" / "Hall.resn", result, error));
    // The second open is needed to see the remembered folder: the first dialog starts with an
    // empty one, and the second starts in the folder of the file chosen before.
    ASSERT_TRUE(Open(folder / "designs" / "Hall.resn", result, error));
    const auto calls = dialogs->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].filter, "Compatible files (*.resn *.krt3 )");
    EXPECT_EQ(calls[0].folder, "");
    EXPECT_EQ(calls[1].folder, Q(folder / "designs"));
    // Remembering the folder for design files must not create this settings file.
    EXPECT_FALSE(fs::exists(AppSettings() / "preferredDirectory.txt"));
    // While the file is read and imported the wait cursor shows; SGF import restores it.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
}

TEST_F(DesignFileTest, FailuresLeaveTheResultTextAlone)
{
    Put(folder / "designs" / "Broken.resn", R"({"SgfData": {"Data": {"a": )");
    fs::create_directories(folder / "designs" / "Folder.resn");
    struct Case {
        const char* chosen; // empty: the dialog is cancelled
        bool readable;
        std::uint32_t code;
        std::string message;
    };
    // Folder.resn appears twice with only the readability answer changed: 500 when the path counts
    // as readable but cannot be opened as a file, 403 when the check says no.
    const std::vector<Case> cases{
        {"", true, 406, "User canceled the operation."},
        {"Gone.resn", true, 404, "The file you are trying to open is no longer available and cannot be opened."},
        {"Broken.resn", true, 405, "File parsing failed: "},
        {"Folder.resn", true, 500, "Failed to open the file. An internal error occurred while trying to open."},
        {"Folder.resn", false, 403, "Failed to open the file. Insufficient file access permissions."},
    };
    for (const Case& c : cases) {
        const bool readable = c.readable;
        // Replaced on every pass, so one case's answer does not reach the next. The flag is
        // captured by value because the interface keeps the function beyond this iteration's local
        // variable.
        fs->setReadabilityCheck([readable](const QString&) { return readable; });
        QString result = "untouched";
        FileSystemError error{200, "OK"};
        // A cancel is queued as a truly empty path. Appending an empty name to the designs folder
        // would still give a non-empty path.
        const bool opened =
            *c.chosen ? Open(folder / "designs" / c.chosen, result, error) : Open(fs::path(), result, error);
        EXPECT_FALSE(opened) << c.chosen;
        EXPECT_EQ(result, "untouched") << c.chosen;
        EXPECT_EQ(error.code, c.code) << c.chosen;
        // Cuts the actual message to the length of the expected one, so "File parsing failed: "
        // compares 21 characters and ignores the parser's text after them.
        EXPECT_EQ(error.message.left(static_cast<qsizetype>(c.message.size())).toStdString(), c.message) << c.chosen;
    }
}

TEST_F(DesignFileTest, AParseFailureCarriesTheParsersText)
{
    Put(folder / "designs" / "Broken.krt3", R"({"SgfData": )");
    QString result;
    FileSystemError error;
    ASSERT_FALSE(Open(folder / "designs" / "Broken.krt3", result, error));
    EXPECT_EQ(error.code, 405u);
    // What remains after the fixed prefix is the parser's own text. It must not be empty, and the
    // same full message must also turn up in the log.
    const QString parserText = error.message.mid(QString("File parsing failed: ").size());
    EXPECT_FALSE(parserText.isEmpty());
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("File parsing failed: " + parserText.toStdString()));
}

TEST_F(DesignFileTest, AnOversizedDesignFileIsRefused)
{
    const fs::path big = folder / "designs" / "Huge.resn";
    // fopen does not create folders, so the parent has to exist first.
    fs::create_directories(big.parent_path());
    {
        std::FILE* file = std::fopen(big.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // Sets the length to 67,108,865 bytes, one past the 64 MiB limit, without writing any
        // data.
        ASSERT_EQ(::ftruncate(::fileno(file), 64LL * 1024 * 1024 + 1), 0); // sparse: no disk spent
        std::fclose(file);
    }
    QString result = "untouched";
    FileSystemError error;
    EXPECT_FALSE(Open(big, result, error));
    EXPECT_EQ(error.code, 413u);
    EXPECT_EQ(error.message, "Failed to open the file. It is larger than the 64 MiB a file of this kind may be.");
    // A refusal for size leaves the caller's text alone, like the other failures.
    EXPECT_EQ(result, "untouched");
}

} // namespace
