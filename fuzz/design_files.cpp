// Design files (from the acoustic prediction program and the line-array calculator) as the design
// import reads them: the container's bytes, the design inside it, every group through the checks
// and conversions the import applies, and the summary the page is shown. Past the reader's bounds
// nothing is parsed.
#include "fuzztarget.h"

#include "files/SGF/sgfjsonutil.h"

#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue_testsupport/capabilitytestsupport.h"

#include <QByteArray>
#include <QJsonObject>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The compatibility checks read the speaker types of the shipped capability library.
    std::string error;
    const QJsonObject root = CapabilityTest::LoadLibraryRoot(CapabilityTest::ShippedLibraryPath(), &error);
    Fuzz::Expect(!root.isEmpty() && CapabilityLibraryService::GetInstance().LoadCapabilityLibrary(root),
                 "the shipped capability library does not load: " + error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QJsonObject container;
    QString error;
    if (!SgfJsonUtil::ReadDocument(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
                                   container, error))
        return 0;
    // The import reads the design under "SgfData"/"Data"; a bare design document is read as well.
    const QJsonObject inner = container.value("SgfData").toObject().value("Data").toObject();
    for (const QJsonObject& design : {inner, container}) {
        if (!SgfJsonUtil::CheckDocumentBounds(design, error))
            continue;
        const CapabilityLibraryService& library = CapabilityLibraryService::GetInstance();
        SgfFileData parsed;
        if (!SgfJsonUtil::ParseSgf(design, parsed, library))
            continue;
        Fuzz::Expect(parsed.groups.size() <= SgfJsonUtil::MaxGroups * 2, "more groups than a design may hold");
        for (const SgfSystemGroup& group : parsed.groups) {
            QList<QMap<QByteArray, QList<int>>> perPosition;
            SgfJsonUtil::HasMixedSpeakerClasses(group, perPosition);
            SgfJsonUtil::IsGroupCompatible(group, library);
            SgfJsonUtil::SplitGroundStackGroup(group, library);
            SgfJsonUtil::GetSgfTypeName(SgfJsonUtil::GetSystemGroupTypeFromSgfType(group.type));
            SgfJsonUtil::ConvertColorToInt(group.color);
        }
        SgfJsonUtil::BuildSgfInfo(parsed, library);
    }
    return 0;
}
