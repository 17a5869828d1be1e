// The firmware public key the program hands the cloud update: taken from its settings, and a
// setting that gives it is warned of in the log.
#include "application.h"

#include "testsupport/hloggeroutput.h"
#include "testsupport/tempfolder.h"

#include "logging/HLogger.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <string>

namespace {

constexpr const char* FileSetting = "MALVENT_FW_PUBLIC_KEY_FILE";
constexpr const char* TextSetting = "MALVENT_FW_PUBLIC_KEY";

// Both settings are environment variables shared by the whole test process, so each test saves
// them on entry and puts them back on exit, before the base class tears down its folder.
class FirmwarePublicKey : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        HLoggerOutput::Get();
        savedFile = qgetenv(FileSetting);
        savedText = qgetenv(TextSetting);
    }
    void TearDown() override
    {
        Restore(FileSetting, savedFile);
        Restore(TextSetting, savedText);
        TempFolderTest::TearDown();
    }
    static void Restore(const char* name, const QByteArray& value)
    {
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. Testing isEmpty here would turn the second into the first.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    static void Set(const char* name, const char* value)
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    // Lines logged before this call are in the output once it returns.
    static void Drain()
    {
        // The number makes each sentinel new; a repeated text would be found at once from an
        // earlier call, and the wait would prove nothing.
        static int counter = 0;
        const std::string sentinel = "firmware key sentinel " + std::to_string(++counter);
        TAVRIN_LOG(Information, "FirmwarePublicKey", sentinel);
        // A failed ASSERT leaves this function alone, so callers wrap Drain in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(HLoggerOutput::Get().WaitFor(sentinel));
    }
    static int Warnings(const std::string& text) { return HLoggerOutput::Get().CountLines(text, 'W'); }

    QByteArray savedFile;
    QByteArray savedText;
};

TEST_F(FirmwarePublicKey, ASettingThatGivesTheKeyIsWarnedOfAndNoKeyAtAllToo)
{
    const std::string pem = "-----BEGIN PUBLIC KEY-----\nMIIBIjAN\n-----END PUBLIC KEY-----";
    ASSERT_TRUE(TestSupport::WriteFile(folder / "key.pem", pem));
    // The table below keeps bare pointers into these two strings, so they must outlive it.
    const std::string keyFile = (folder / "key.pem").string();
    const std::string missingFile = (folder / "missing.pem").string();
    const struct {
        const char* name;
        const char* file;
        const char* text;
        std::string key;
        const char* overriddenBy; // null: no override warning
        bool noKey;
    } cases[] = {
        {"neither setting", nullptr, nullptr, "", nullptr, true},
        {"the text", nullptr, "PEM TEXT", "PEM TEXT", TextSetting, false},
        {"the file", keyFile.c_str(), nullptr, pem, FileSetting, false},
        {"the file before the text", keyFile.c_str(), "PEM TEXT", pem, FileSetting, false},
        {"a file that cannot be read", missingFile.c_str(), nullptr, "", FileSetting, true},
    };
    const std::string overridden = "The firmware public key is overridden by the setting ";
    const std::string none = "No firmware public key set: firmware packages cannot be verified";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Set(FileSetting, c.file);
        Set(TextSetting, c.text);
        ASSERT_NO_FATAL_FAILURE(Drain());
        // The captured log keeps lines from earlier cases, so each count is taken before and after
        // the call and the difference is compared.
        const int fileBefore = Warnings(overridden + FileSetting);
        // The closing quote matters: TextSetting is a prefix of FileSetting, so without it the
        // case "the file" would count its one warning under both names.
        const int textBefore = Warnings(overridden + TextSetting + "\"");
        const int noneBefore = Warnings(none);
        EXPECT_EQ(Application::getFirmwarePublicKey(), c.key);
        ASSERT_NO_FATAL_FAILURE(Drain());
        // The null check comes first because a std::string must not be built from a null pointer.
        const bool byFile = c.overriddenBy && std::string(c.overriddenBy) == FileSetting;
        const bool byText = c.overriddenBy && std::string(c.overriddenBy) == TextSetting;
        EXPECT_EQ(Warnings(overridden + FileSetting) - fileBefore, byFile ? 1 : 0);
        EXPECT_EQ(Warnings(overridden + TextSetting + "\"") - textBefore, byText ? 1 : 0);
        // An unreadable file gives two warnings from one call: the override, since the setting was
        // given, and this one, since no key came of it.
        EXPECT_EQ(Warnings(none) - noneBefore, c.noKey ? 1 : 0);
        // The key itself is never written to the log.
        EXPECT_EQ(HLoggerOutput::Get().Count("MIIBIjAN"), 0);
        EXPECT_EQ(HLoggerOutput::Get().Count("PEM TEXT"), 0);
    }
}

} // namespace
