// The address opener on its own: which addresses reach the desktop's handler.

#include "addressopener.h"
#include "testsupport/tempfolder.h"
#include "url_opener.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Builds a manual with one page, a file outside it, and a link inside it that leads to that file.
class AddressOpenerTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        fs::create_directories(manual / "en");
        ASSERT_TRUE(TestSupport::WriteFile(manual / "en" / "index.html", "<html/>"));
        ASSERT_TRUE(TestSupport::WriteFile(folder / "data" / "secret.txt", "secret"));
        // The link's own path lies in the manual and its target does not, so a check of the path
        // text alone would accept it.
        fs::create_symlink(folder / "data" / "secret.txt", manual / "en" / "link.html");
    }
    // The opener takes ownership of the recorder, so the returned pointer may be used only while
    // the opener lives and keeps it.
    RecordingUrlOpener* Use(AddressOpener& opener, bool accept)
    {
        auto recorder = std::make_unique<RecordingUrlOpener>(accept);
        RecordingUrlOpener* seen = recorder.get();
        opener.setUrlOpener(std::move(recorder));
        return seen;
    }
    const fs::path manual = folder / "data" / "MalventUserManual";
};

TEST_F(AddressOpenerTest, OnlyWebAddressesAndManualPagesAreOpened)
{
    struct Case {
        QString address;
        bool opened;
    };
    // The path with ".." starts inside the manual but resolves to secret.txt in the data folder,
    // so it must be judged after it is resolved.
    const std::vector<Case> cases{
        {"https://example.org/help", true},
        {"http://example.org", true},
        {"example.org/page", true}, // user input: read as a web address
        {Q(manual / "en" / "index.html"), true},
        {QUrl::fromLocalFile(Q(manual / "en" / "index.html")).toString(), true},
        {"http://", false},
        {Q(folder / "data" / "secret.txt"), false},
        {Q(manual / "en" / ".." / ".." / "secret.txt"), false},
        {Q(manual / "en" / "link.html"), false}, // a link out of the manual
        {Q(manual / "en" / "missing.html"), false},
        {Q(manual), false}, // the folder itself is no page
        {"ftp://example.org/file", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    AddressOpener opener(Q(folder / "data"));
    RecordingUrlOpener* seen = Use(opener, true);
    // Running total of the accepted addresses. It stays the same through a refused case, so an
    // address that is refused but still reaches the desktop fails the size check.
    std::size_t expected = 0;
    for (const Case& c : cases) {
        // Fresh for each case, so that a code left by the case before cannot satisfy the check.
        FileSystemError error;
        EXPECT_EQ(opener.openUrl(c.address, error), c.opened) << c.address.toStdString();
        EXPECT_EQ(error.code, c.opened ? 200u : 500u) << c.address.toStdString();
        expected += c.opened ? 1 : 0;
        EXPECT_EQ(seen->opened().size(), expected) << c.address.toStdString();
    }
}

TEST_F(AddressOpenerTest, AnAddressTheDesktopRefusesIsAFailure)
{
    AddressOpener opener(Q(folder / "data"));
    RecordingUrlOpener* seen = Use(opener, false);
    FileSystemError error;
    EXPECT_FALSE(opener.openUrl("https://example.org", error));
    EXPECT_EQ(error.code, 500u);
    EXPECT_EQ(error.message, "Failed to open URL. An internal error occurred while trying to open.");
    EXPECT_FALSE(opener.openWithDesktop(QUrl("https://example.org/vetted")));
    // Both addresses were handed over, so the failure above comes from the desktop's answer and
    // not from the choice of addresses.
    ASSERT_EQ(seen->opened().size(), 2u);
    EXPECT_EQ(seen->opened()[1], QUrl("https://example.org/vetted"));
}

} // namespace
