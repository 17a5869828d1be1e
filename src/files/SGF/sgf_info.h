#pragma once

#include "SGF/sgfjsonutil.h"

#include "controlapi/subject_info/subjectinfo.h"

class CapabilityLibraryService;

// The "SGF_INFO" push of the "SGF_IMPORT" topic: the summary of the opened design file, sent to
// every subscriber, and the last one handed to a new subscriber while a file is loaded. Made by the
// "SGF_IMPORT" handler over the capability library its summaries check groups against.
class SGFInfo : public SubjectInfo {
    Q_OBJECT
public:
    // `library` outlives the publisher.
    explicit SGFInfo(const CapabilityLibraryService& library, QObject* parent = nullptr);
    ~SGFInfo() override;

    void RegisterObserver(const std::string& connectionId, std::shared_ptr<Client> client) override;

    // Builds the summary of the file data and pushes it; from then on new subscribers get it.
    void ProcessPublish(const SgfFileData& data);
    // New subscribers get nothing until the next publish; the present ones keep theirs.
    void Clear();

    bool HasData() const { return hasData; }

    // The push message for a summary: the data object, with a copy of itself under "message".
    static QJsonObject BuildMessage(const QJsonObject& sgfInfo);

private:
    const CapabilityLibraryService& library;
    bool hasData = false;
};
