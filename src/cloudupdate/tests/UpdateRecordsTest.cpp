// The download and skipped-version records on their own, over a cache in a temporary folder: the
// answers of their commands, the caps of the skipped versions, and what a failed write leaves.
#include "updaterecords.h"

#include "cloudupdatecontext.h"
#include "fs_helper.h"

#include "controlapi/messagehandler.h"

#include "testsupport/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <set>

namespace {

class UpdateRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { context.cache = std::make_unique<FsHelper>(data); }

    HandlerResponse Skip(UpdateRecords& records, const QString& className, const QString& version)
    {
        HandlerResponse response;
        records.SkipVersion(response, QJsonObject{{"className", className}, {"version", version}}, known);
        return response;
    }
    QJsonArray SkippedOnDisk() const
    {
        QFile file(data + "/updateData/skippedUpdates.json");
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray();
    }

    TestSupport::TempFolder temp;
    const QString data = QString::fromStdString(temp.Path().string()) + "/data";
    CloudUpdateContext context;
    const std::set<QString> known{"a", "b", "c", "d"};
};

TEST_F(UpdateRecordsTest, SkippedVersionsAreCappedOnePerClassAndInAll)
{
    UpdateRecords records(context, 3);
    for (const QString className : {"a", "b", "c"})
        EXPECT_EQ(Skip(records, className, "1").status, 200);
    // A new version of a class already skipped replaces it, also at the cap.
    EXPECT_EQ(Skip(records, "b", "2").status, 200);
    const HandlerResponse refused = Skip(records, "d", "1");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.response.value("error").toString(),
              "Failed to append to skip version: at most 3 classes may have a skipped version");
    EXPECT_FALSE(refused.response.contains("message"));
    // Nothing of the refused request reached the record or the file.
    EXPECT_EQ(records.SkippedVersions().size(), 3u);
    EXPECT_EQ(records.SkippedVersions().count("d"), 0u);
    EXPECT_EQ(SkippedOnDisk(), (QJsonArray{QJsonObject{{"className", "a"}, {"version", "1"}},
                                           QJsonObject{{"className", "b"}, {"version", "2"}},
                                           QJsonObject{{"className", "c"}, {"version", "1"}}}));
}

TEST_F(UpdateRecordsTest, AClassTheIndexDoesNotOfferIsRefusedAndNothingChanges)
{
    UpdateRecords records(context);
    ASSERT_EQ(Skip(records, "a", "1").status, 200);
    const QJsonArray before = SkippedOnDisk();
    const HandlerResponse refused = Skip(records, "unknown.class", "9");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.response.value("error").toString(),
              "Failed to append to skip version: unknown.class is not a class of the firmware index");
    EXPECT_EQ(SkippedOnDisk(), before);
    EXPECT_EQ(records.SkippedVersions().size(), 1u);
    // Fields too long or missing are refused before the index is asked.
    const HandlerResponse missing = Skip(records, QString(CloudUpdateContext::MaxIdLength + 1, 'a'), "1");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.response.value("error").toString(),
              "Failed to append to skip version: className and version fields must not be empty");
}

TEST_F(UpdateRecordsTest, AFailedWriteAnswers500AndTheEntryStaysInMemory)
{
    UpdateRecords records(context);
    // A file where the update-data folder should be: no record can be written there.
    QFile blocker(data + "/updateData");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const HandlerResponse failed = Skip(records, "a", "1");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.response.value("error").toString(), "Failed to skip version due to filesystem access error");
    EXPECT_EQ(records.SkippedVersions().at("a"), "1");
    HandlerResponse deleted;
    records.DeleteSkippedVersion(deleted, QJsonObject{{"className", "a"}});
    EXPECT_EQ(deleted.status, 500);
}

TEST_F(UpdateRecordsTest, TheFirmwareRecordRoundTripsAndDeletesTouchOnlyRecordedFiles)
{
    UpdateRecords records(context);
    QDir().mkpath(data + "/firmwareUpdates");
    QFile file(data + "/firmwareUpdates/fw.bnd");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("firmware");
    file.close();
    records.RecordFirmware("hash-1", "fw.bnd");
    // A new start reads the record back.
    UpdateRecords again(context);
    FileSystemError status;
    ASSERT_TRUE(again.LoadFirmwareDownloads(status));
    EXPECT_EQ(again.FirmwareFile("hash-1"), QString("fw.bnd"));
    EXPECT_EQ(again.FirmwareFile("hash-2"), std::nullopt);
    HandlerResponse listed;
    again.GetFirmwareDownloadRecord(listed);
    EXPECT_EQ(listed.response.value("downloads").toArray(),
              (QJsonArray{QJsonObject{{"fileHash", "hash-1"}, {"fileName", "fw.bnd"}}}));
    // A hash never recorded names no file: the folder stays as it is.
    HandlerResponse unknown;
    again.DeleteFirmwareUpdate(unknown, QJsonObject{{"fileHash", "hash-2"}});
    EXPECT_EQ(unknown.status, 200);
    EXPECT_TRUE(QFile::exists(data + "/firmwareUpdates/fw.bnd"));
    HandlerResponse deleted;
    again.DeleteFirmwareUpdate(deleted, QJsonObject{{"fileHash", "hash-1"}});
    EXPECT_EQ(deleted.status, 200);
    EXPECT_FALSE(QFile::exists(data + "/firmwareUpdates/fw.bnd"));
    EXPECT_EQ(again.FirmwareFile("hash-1"), std::nullopt);
    HandlerResponse empty;
    again.GetFirmwareDownloadRecord(empty);
    EXPECT_EQ(empty.response.value("downloads").toArray(), QJsonArray());
}

} // namespace
