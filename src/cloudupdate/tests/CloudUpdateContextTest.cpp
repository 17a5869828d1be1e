// What the cloud update's parts share, on its own: requests tagged for their one operation, fields
// read within their bounds, and an operation that lets go of its reply and its connections.
#include "cloudupdatecontext.h"
#include "cloudoperation.h"

#include "testsupport/qttestapp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

namespace {

TEST(CloudUpdateContextTest, AReplyIsMatchedByItsTagAloneEvenForOneUrl)
{
    CoreTest::EnsureGuiApp();
    CloudUpdateContext context;
    const quint64 first = context.NextTag();
    const quint64 second = context.NextTag();
    EXPECT_NE(first, second);
    QNetworkAccessManager manager;
    // Nothing listens there: the replies exist, which is all the match needs.
    const QUrl url("http://127.0.0.1:9/same");
    QNetworkReply* a = manager.get(context.Tag(QNetworkRequest(url), first));
    QNetworkReply* b = manager.get(context.Tag(QNetworkRequest(url), second));
    EXPECT_TRUE(CloudUpdateContext::Tagged(a, first));
    EXPECT_FALSE(CloudUpdateContext::Tagged(a, second));
    EXPECT_TRUE(CloudUpdateContext::Tagged(b, second));
    EXPECT_FALSE(CloudUpdateContext::Tagged(nullptr, first));
    a->abort();
    b->abort();
    delete a;
    delete b;
}

TEST(CloudUpdateContextTest, FieldsAreReadOnlyWhenPresentTextsWithinTheirBound)
{
    const QJsonObject data{{"id", "abc"}, {"long", QString(CloudUpdateContext::MaxIdLength + 1, 'x')}, {"number", 5}};
    QString out;
    EXPECT_TRUE(CloudUpdateContext::BoundedField(out, data, "id"));
    EXPECT_EQ(out, "abc");
    EXPECT_FALSE(CloudUpdateContext::BoundedField(out, data, "long"));
    EXPECT_TRUE(CloudUpdateContext::BoundedField(out, data, "long", CloudUpdateContext::MaxIdLength + 1));
    EXPECT_FALSE(CloudUpdateContext::BoundedField(out, data, "missing"));
}

TEST(CloudOperationTest, AnEndedOperationHearsNothingMoreAndItsReplyGoes)
{
    CoreTest::EnsureGuiApp();
    QNetworkAccessManager manager;
    CloudOperation operation;
    int heard = 0;
    QObject sender;
    operation.connections.push_back(QObject::connect(&sender, &QObject::objectNameChanged, [&] { ++heard; }));
    sender.setObjectName("one");
    operation.Disconnect();
    sender.setObjectName("two");
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(operation.connections.empty());

    operation.reply = manager.get(QNetworkRequest(QUrl("http://127.0.0.1:9/")));
    QPointer<QNetworkReply> watched = operation.reply;
    operation.DropReply();
    EXPECT_EQ(operation.reply, nullptr);
    ASSERT_TRUE(watched);
    EXPECT_TRUE(watched->isFinished());
    CoreTest::Pump();
    EXPECT_FALSE(watched); // deleted later, as its own thread lets it
    operation.DropReply(); // nothing left: no effect
}

} // namespace
