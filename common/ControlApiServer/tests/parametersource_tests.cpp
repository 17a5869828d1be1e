// Parameter sources: the registry and its logging default, the format-name forms of the contract,
// the value-format tables, ParameterException and the listener bases.
#include "parameterfixtures.h"

#include "handlers/numbertext.h"
#include "modelcontract/formats/valueformats.h"
#include "parameters/loggingparametersource.h"

#include <QRegularExpression>
#include <QSet>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace ParameterTest;

namespace {

// Adds nothing to the fixture. The tests rely on its Source() being registered under FakeSourceId,
// and on its log and functions records.
class ParameterSourceTest : public ParameterFixture {};

TEST_F(ParameterSourceTest, UnregisteredIdsLeadToTheLoggingSource)
{
    // A fresh GUID cannot have been registered by another test. The fallback is compared by
    // address, and HasParameterSource stays false afterwards: looking an id up does not register
    // it.
    const std::string stranger = NewGuid();
    EXPECT_EQ(&GetParameterSource(stranger), &LoggingParameterSource::GetInstance());
    EXPECT_FALSE(HasParameterSource(stranger));
    EXPECT_TRUE(HasParameterSource(FakeSourceId));
    EXPECT_EQ(&GetParameterSource(FakeSourceId), &Source());
}

TEST_F(ParameterSourceTest, TheFirstRegistrationWins)
{
    // Static, so that the pointer handed to the registry stays valid after this test returns.
    static FakeSource second;
    RegisterParameterSource(FakeSourceId, &second);
    EXPECT_EQ(&GetParameterSource(FakeSourceId), &Source());
    RegisterParameterSource(NewGuid(), nullptr); // ignored
}

TEST_F(ParameterSourceTest, FormatNamesBecomeFlagsAndUnknownNamesTheFlagZero)
{
    // Calls go through the interface by format name, while the fake records a numeric format, so
    // each case shows the name was translated before the source's own operation ran.
    IParameterSource& source = GetParameterSource(FakeSourceId);
    struct Case {
        std::string name;
        int32_t flag;
    };
    // The known names map to separate bits, with "string" and "default" sharing 4. "norm" and
    // "Number" give 0: the match is on the whole name and is case-sensitive.
    for (const Case& c : {Case{"number", 1}, Case{"normalized", 2}, Case{"string", 4}, Case{"default", 4},
                          Case{"variant", 8}, Case{"invalid", 0xe000}, Case{"norm", 0}, Case{"Number", 0}}) {
        // The fake keeps adding to its calls. Without the clear, the second case would count 8
        // instead of 4.
        Source().calls.clear();
        source.GetParameter(FakeSourceId, "/p", c.name);
        source.SetParameter(FakeSourceId, "/p", c.name, "v");
        source.SubscribeParameter(FakeSourceId, "/p", c.name, [](std::string, std::string) {});
        source.UnsubscribeParameter(FakeSourceId, "/p", c.name);
        // The count is asserted first because the loop below would pass without checking anything
        // on an empty list.
        ASSERT_EQ(Source().calls.size(), 4u);
        for (const auto& call : Source().calls)
            EXPECT_EQ(call.format, c.flag) << c.name << " " << call.operation;
    }
    EXPECT_EQ(FormatFlagOf("norm"), 0);
}

TEST(ValueFormatTest, FlagFourKeepsTheNameString)
{
    EXPECT_EQ(ValueFormatNames().at(2), "normalized");
    EXPECT_EQ(ValueFormatNames().at(4), "string");
    // A code has one name but may be read from several. Flag 4 is read from both "string" and
    // "default" and named only "string", hence five names against six flags.
    EXPECT_EQ(ValueFormatNames().size(), 5u);
    EXPECT_EQ(ValueFormatFlags().size(), 6u);
    EXPECT_EQ(ValueFormatFlags().count("norm"), 0u);
}

// One table names every code for both vocabularies: a name read back gives its code again.
TEST(ValueFormatTest, BothVocabulariesNameEachCodeAndReadItBack)
{
    // Invalid stays out of the round trip and is checked below: its Veyra name is the upper-case
    // "INVALID", while the name read there is lower case.
    for (const int32_t code :
         {ValueFormat::Number, ValueFormat::Normalized, ValueFormat::String, ValueFormat::Variant}) {
        const auto unsignedCode = static_cast<std::uint32_t>(code);
        EXPECT_EQ(Veyra::ParseValueFormat(Veyra::ValueFormatName(unsignedCode)), unsignedCode) << code;
        EXPECT_EQ(FormatFlagOf(ValueFormatNames().at(code)), code) << code;
    }
    EXPECT_EQ(Veyra::ParseValueFormat("default"), Veyra::ValueFormat::String);
    EXPECT_EQ(FormatFlagOf("default"), ValueFormat::String);
    EXPECT_EQ(Veyra::ParseValueFormat("invalid"), Veyra::ValueFormat::Invalid);
    EXPECT_EQ(FormatFlagOf("invalid"), ValueFormat::Invalid);
    EXPECT_STREQ(Veyra::ValueFormatName(Veyra::ValueFormat::Invalid), "INVALID");
}

// Values of "number" and "norm" go out as numbers; the names are matched exactly, by the plain
// and the Qt form alike.
TEST(ValueFormatTest, OnlyNumberAndNormGoOutAsNumbers)
{
    // This rule is separate from the format flags: "norm" has flag 0 yet counts as a number, while
    // "normalized" has flag 2 and does not. The last entry, with its trailing space, shows that
    // names are not trimmed.
    const std::pair<const char*, bool> cases[] = {{"number", true},      {"norm", true},    {"Number", false},
                                                  {"normalized", false}, {"string", false}, {"default", false},
                                                  {"variant", false},    {"", false},       {"norm ", false}};
    for (const auto& [name, number] : cases) {
        EXPECT_EQ(IsNumberFormatName(name), number) << name;
        EXPECT_EQ(IsNumberFormat(QString::fromLatin1(name)), number) << name;
    }
}

TEST_F(ParameterSourceTest, EveryOperationOfTheLoggingSourceLogsAndRefuses)
{
    IParameterSource& logging = GetParameterSource(NewGuid());
    // Filled beforehand, so that the comparison at the end shows a refused GetAttributeInfo leaves
    // the caller's object untouched.
    QJsonObject info{{"kept", true}};
    bool called = false;
    const ValueCallback values = [&](std::string, std::string) { called = true; };
    const AttributeCallback attributes = [&](QString, QJsonObject) { called = true; };

    EXPECT_FALSE(logging.SetParameter("d", "/p", 4, "v"));
    // A get has no separate failure result: the refusal is the text "0", for the numeric and the
    // named format alike.
    EXPECT_EQ(logging.GetParameter("d", "/p", 4), "0");
    EXPECT_EQ(logging.GetParameter("d", "/p", std::string("string")), "0");
    EXPECT_FALSE(logging.SubscribeParameter("d", "/p", std::string("number"), values));
    EXPECT_FALSE(logging.SubscribeParameter("d", "/p", 1, values));
    EXPECT_FALSE(logging.UnsubscribeParameter("d", "/p", std::string("number")));
    EXPECT_FALSE(logging.UnsubscribeParameter("d", "/p", 1));
    EXPECT_FALSE(logging.BumpParameter("d", "/p", 3));
    EXPECT_FALSE(logging.GetAttributeInfo("d", "/p", info));
    EXPECT_FALSE(logging.SubscribeAttributes("d", "/p", attributes));
    EXPECT_FALSE(logging.UnsubscribeAttributes("d", "/p"));
    EXPECT_FALSE(called);
    EXPECT_EQ(info, (QJsonObject{{"kept", true}}));
    // The whole log is compared: eleven calls, eleven lines, in call order. A named overload that
    // also logged through its numeric twin would add a line and fail here.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "0 LPS* logging set", "0 LPS* logging get", "0 LPS* logging get", "0 LPS* logging sub",
                               "0 LPS* logging sub", "0 LPS* logging unsub", "0 LPS* logging unsub",
                               "0 LPS* logging bump", "0 LPS* logging get attribute info",
                               "0 LPS* logging subscribe attributes", "0 LPS* logging unsubscribe attributes"}));
    EXPECT_TRUE(functions.Has("LoggingParameterSource::log"));
}

TEST(ParameterExceptionTest, WhatIsFixedAndTheListIsKept)
{
    const ParameterException failure({"one", "two"});
    // The message and the failure list must both survive a copy, as happens when an exception is
    // caught by value.
    const ParameterException copy = failure;
    EXPECT_STREQ(copy.what(), "Unable to Set parameter");
    EXPECT_STREQ(ParameterException({}).what(), "Unable to Set parameter");
    EXPECT_EQ(copy.GetFailures(), (std::vector<std::string>{"one", "two"}));
}

TEST(ParameterListenerTest, EveryListenerGetsItsOwnUuid)
{
    const QRegularExpression uuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    // Both members of each pair get identical arguments, so a difference in their ids cannot come
    // from what they listen to.
    RecordingListener a("d", "/p", "number"), b("d", "/p", "number");
    RecordingAttributeListener c("d", "/p"), d("d", "/p");
    for (const QString& id : {a.GetListenerId(), b.GetListenerId(), c.GetListenerId(), d.GetListenerId()})
        EXPECT_TRUE(uuid.match(id).hasMatch()) << id.toStdString();
    EXPECT_NE(a.GetListenerId(), b.GetListenerId());
    EXPECT_NE(c.GetListenerId(), d.GetListenerId());
    EXPECT_EQ(a.GetIdentifier().key, "d:/p:number");
    EXPECT_EQ(c.GetAttributeKey(), "d:/p");
}

// The id is drawn when first asked for: every later ask, and the service's handle, name that one.
TEST(ParameterListenerTest, AListenersIdIsTheSameEveryTimeItIsAskedFor)
{
    RecordingListener listener("d", "/p", "number"), other("d", "/p", "number");
    const QString first = listener.GetListenerId();
    // Thirty-two hex digits and four hyphens. The check also keeps the equality below from passing
    // on two empty ids.
    ASSERT_EQ(first.size(), 36);
    EXPECT_EQ(listener.GetListenerId(), first);
    EXPECT_NE(other.GetListenerId(), first);
    EXPECT_EQ(other.GetListenerId(), other.GetListenerId());
}

// Ids are drawn per thread: two threads must not draw the same ones, and every id keeps the
// version-4 form (the version digit 4, the variant digit one of 8, 9, a, b).
TEST(ParameterListenerTest, IdsDrawnOnSeveralThreadsAreAllDistinctRandomUuids)
{
    constexpr int PerThread = 2000;
    const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::vector<QString> drawn[3];
    std::vector<std::thread> threads;
    // Each thread appends only to its own vector, so no lock is needed. The captured reference
    // names an element of drawn, which outlives the loop step.
    for (std::vector<QString>& ids : drawn)
        threads.emplace_back([&ids] {
            for (int i = 0; i < PerThread; ++i)
                ids.push_back(NewRandomUuidText());
        });
    // Joining comes before any read of the vectors, and a std::thread destroyed while still
    // joinable would end the program.
    for (std::thread& thread : threads)
        thread.join();
    QSet<QString> all;
    for (const std::vector<QString>& ids : drawn) {
        ASSERT_EQ(ids.size(), static_cast<std::size_t>(PerThread));
        for (const QString& id : ids) {
            EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
            all.insert(id);
        }
    }
    // The set drops duplicates: three threads with 2000 ids each must leave 6000, and a single
    // repeat would leave 5999.
    EXPECT_EQ(all.size(), 3 * PerThread);
    RecordingListener listener("d", "/p", "number");
    // This id is drawn on the main thread, a fourth source that must not repeat the workers' ids
    // either.
    EXPECT_FALSE(all.contains(listener.GetListenerId()));
    EXPECT_TRUE(form.match(listener.GetListenerId()).hasMatch());
}

} // namespace
