/*
 * Checks how a version text is read into three numbers, what is logged on the way, which texts
 * throw and how two versions compare. Each test builds SemanticVersion objects directly and reads
 * the log lines back through the fixture.
 */
#include "semanticversion.h"

#include "gateway_fixture.h"

#include <stdexcept>

using GatewayTest::GatewayFixture;

class SemanticVersionTest : public GatewayFixture {};

TEST_F(SemanticVersionTest, ReadsTheTableOfTexts)
{
    struct Row {
        std::string text;
        std::string read;
        std::string record; // the line logged while reading
    };
    // When the text is not three plain numbers, the dots behind the first number drop out and the
    // remaining digits join: v1.2.3 gives 1, then 23, then 0.
    const Row rows[] = {
        {"1.2.3", "1.2.3", "INFO FWUPGRADE: Valid semantic version received for validation: 1.2.3"},
        {"10.0.12-beta+7", "10.0.12", "INFO FWUPGRADE: Valid semantic version received for validation: 10.0.12-beta+7"},
        {"1.2.3.4", "1.2.3", "INFO FWUPGRADE: Valid semantic version received for validation: 1.2.3.4"},
        {"01.2.3", "0.123.0",
         "WARNING FWUPGRADE: received version for validation is: 01.2.3, but considering it to be:0.123.0"},
        {"1.2", "1.2.0", "WARNING FWUPGRADE: received version for validation is: 1.2, but considering it to be:1.2.0"},
        {"7", "7.0.0", "WARNING FWUPGRADE: received version for validation is: 7, but considering it to be:7.0.0"},
        {"v1.2.3", "1.23.0",
         "WARNING FWUPGRADE: received version for validation is: 1.2.3, but considering it to be:1.23.0"},
        {"1.2-rc1", "1.2.0",
         "WARNING FWUPGRADE: received version for validation is: 1.2-rc1, but considering it to be:1.2.0"},
        {"release", "0.0.0", "INFO FWUPGRADE: Invalid version received:release"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Emptied for each row, so that the single record counted below is this row's own.
        console.str("");
        const SemanticVersion version(row.text);
        EXPECT_EQ(version.ToString(), row.read);
        EXPECT_EQ(version.Text(), row.text);
        ASSERT_EQ(Records().size(), 1u);
        EXPECT_EQ(Records()[0], row.record);
    }
}

TEST_F(SemanticVersionTest, NumbersThatDoNotConvertThrow)
{
    EXPECT_THROW(SemanticVersion("1.x"), std::invalid_argument);
    // Has to stand before the later constructions: 1.x throws without a record, while
    // 3000000000.0.0 is logged as valid first and only then found out of range.
    EXPECT_TRUE(Records().empty());
    EXPECT_THROW(SemanticVersion("1."), std::invalid_argument);
    EXPECT_THROW(SemanticVersion("3000000000.0.0"), std::out_of_range);
    EXPECT_TRUE(Logged("INFO FWUPGRADE: Valid semantic version received for validation: 3000000000.0.0"));
    // Too long to be a version: read as none, never searched.
    EXPECT_EQ(SemanticVersion(std::string(100000, '9')).ToString(), "0.0.0");
}

TEST_F(SemanticVersionTest, OrdersByTheThreeNumbers)
{
    // The suffix takes no part in the comparison.
    EXPECT_TRUE(SemanticVersion("1.2.3-beta") == SemanticVersion("1.2.3"));
    // The parts compare as numbers: 10 is above 9, although as text 1.10.0 would sort before
    // 1.9.9.
    EXPECT_TRUE(SemanticVersion("1.9.9") < SemanticVersion("1.10.0"));
    EXPECT_FALSE(SemanticVersion("1.10.0") < SemanticVersion("1.9.9"));
    EXPECT_TRUE(SemanticVersion("1.99.99") < SemanticVersion("2.0.0"));
    EXPECT_TRUE(SemanticVersion("1.2.3") < SemanticVersion("1.2.4"));
    EXPECT_FALSE(SemanticVersion("1.2.3") < SemanticVersion("1.2.3"));
    EXPECT_FALSE(SemanticVersion("1.2.3") == SemanticVersion("1.2.4"));
}
