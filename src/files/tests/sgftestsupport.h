#pragma once
// Shared by the design-document tests: the project's design-file fixtures read as the import
// reads them, and the shipped capability library loaded for the compatibility checks (into a
// library of the test's own, or the process's that the venue services read).

#include "files/SGF/sgfjsonutil.h"
#include "files/SGF/sgfvenue.h"

#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue_testsupport/capabilitytestsupport.h"
#include "venuestructure/GroupRelations/grouprelationbuilder.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

#include "controlapi/parameters/parameterservice.h"

#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace SgfTest {

inline QString FixturePath(const QString& name)
{
    return QString::fromUtf8(MALVENT_FIXTURES_DIR) + "/sgf/" + name;
}

inline QByteArray FixtureBytes(const QString& name)
{
    QFile file(FixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// The design document inside a fixture's container.
inline QJsonObject Design(const QString& name)
{
    QJsonObject container;
    QString error;
    EXPECT_TRUE(SgfJsonUtil::ReadDocument(FixtureBytes(name), container, error)) << error.toStdString();
    return container.value("SgfData").toObject().value("Data").toObject();
}

// Ground stacks split by the classes `library` takes.
inline SgfFileData Parsed(const QString& name, const CapabilityLibraryService& library)
{
    SgfFileData data;
    EXPECT_TRUE(SgfJsonUtil::ParseSgf(Design(name), data, library));
    data.fileName = name;
    return data;
}

inline void LoadShippedLibrary(CapabilityLibraryService& library)
{
    std::string error;
    const QJsonObject root = CapabilityTest::LoadLibraryRoot(CapabilityTest::ShippedLibraryPath(), &error);
    ASSERT_FALSE(root.isEmpty()) << error;
    ASSERT_TRUE(library.LoadCapabilityLibrary(root));
}

inline const SgfSystemGroup* Find(const SgfFileData& data, const QString& id)
{
    for (const SgfSystemGroup& group : data.groups)
        if (group.id == id)
            return &group;
    return nullptr;
}

// The venue services of the test process, handed to the design parts as the import coordinator
// hands its own; the capability library is the process's unless the test names one.
inline SgfVenue ProcessSgfVenue(const CapabilityLibraryService& library)
{
    return {VenueAbstractLayer::GetInstance(),        ParameterService::GetInstance(),
            VenueStructureCoordinator::GetInstance(), GroupRelationBuilder::GetInstance(),
            GroupRelationService::GetInstance(),      library};
}

inline SgfVenue ProcessSgfVenue()
{
    return ProcessSgfVenue(CapabilityLibraryService::GetInstance());
}

} // namespace SgfTest
