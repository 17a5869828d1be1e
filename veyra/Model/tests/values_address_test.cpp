#include "values/modeladdress.h"
#include "values/modelstream.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

using namespace Veyra;

TEST(ModelAddress, KindsAndEquality)
{
    const InternalAddress user1;
    const InternalAddress user0(0);
    const LocalObjectAddress object5(5);
    const LocalObjectAddress otherObject5(5);
    const LocalObjectAddress object6(6);

    EXPECT_EQ(user1.getKind(), AddressKind::Internal);
    EXPECT_EQ(object5.getKind(), AddressKind::LocalObject);
    EXPECT_EQ(user1.getUserId(), 1);
    EXPECT_EQ(user0.getUserId(), 0);
    EXPECT_EQ(object5.getUserId(), 0);

    // Internal addresses are all one caller, whatever their user id.
    EXPECT_TRUE(user1 == user0);
    EXPECT_TRUE(object5 == otherObject5);
    EXPECT_FALSE(object5 == object6);
    EXPECT_TRUE(object5 != object6);
    EXPECT_FALSE(object5 == user1);
    EXPECT_FALSE(user1 == object5);

    // Through the base, as the access checks compare them.
    const GlobalAddress& a = object5;
    const GlobalAddress& b = user0;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == otherObject5);
}

TEST(ModelAddress, MemberAddressesCompareAsTheirObject)
{
    const LocalObjectAddress object(9);
    const LocalObjectAddress gain(object, 3);
    const LocalObjectAddress mute(object, 4);
    const LocalObjectAddress abstraction(object, 0x80000001u);
    EXPECT_EQ(abstraction.memberId, 0x80000001u); // 32 bits: abstraction ids are not truncated
    EXPECT_TRUE(gain == mute);
    EXPECT_TRUE(gain == object);
    EXPECT_TRUE(gain.isSameObject(abstraction));
    EXPECT_FALSE(gain.isSameObject(LocalObjectAddress(10)));
}

TEST(ModelAddress, CopiesNeverCarryTheUserId)
{
    LocalObjectAddress caller(7);
    caller.setUserId(42);
    const LocalObjectAddress copy(caller);
    EXPECT_EQ(copy.objectId, 7);
    EXPECT_EQ(copy.getUserId(), 0);
    LocalObjectAddress assigned(1);
    assigned = caller;
    EXPECT_EQ(assigned.getUserId(), 0);
    EXPECT_EQ(LocalObjectAddress(caller, 2).getUserId(), 0);
}

TEST(ModelAddress, StreamFormIsTheObjectIdOnly)
{
    MemoryStream s;
    LocalObjectAddress(258).writeToStream(s);
    LocalObjectAddress(-1).writeToStream(s);
    EXPECT_EQ(s.getData(), (std::vector<unsigned char>{0, 0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF}));
    LocalObjectAddress read(5);
    read.readFromStream(s);
    EXPECT_EQ(read.objectId, 258);
    EXPECT_EQ(read.getUserId(), 0);
    read.readFromStream(s);
    EXPECT_EQ(read.objectId, -1);
    EXPECT_THROW(read.readFromStream(s), ModelStreamReadException);
}

TEST(ModelAddress, LibraryConstants)
{
    EXPECT_EQ(internalCaller.getUserId(), 1);
    EXPECT_EQ(internalCallerUser0.getUserId(), 0);
    EXPECT_TRUE(internalCaller == internalCallerUser0);
    EXPECT_EQ(rootObjectAddress.objectId, 1);
}
