#pragma once

#include "transport/completion.h"

#include <string>

namespace Quenta {

class MessageForwardInfo;
struct TransferItem;
struct TransferJob;

// The block lines of a transfer: the next raw bytes of a job's file made into a "block" line
// (encoded in place, fed to the digest), and a received block decoded and written. It keeps no
// state of its own: the job and item it works on belong to the I/O thread.
class TransferBlockCodec {
public:
    // What one stored block changed, for the progress reports.
    struct Stored {
        bool written = false; // false when no block was waiting
        std::string blockNumber;
        double previousPercent = 0;
        double percent = 0;
    };

    // Builds the job's next block line into outgoingBlockLine; bytesInBlock is 0 at the end.
    static void BuildBlockLine(TransferJob& job, const MessageForwardInfo& route);
    // Decodes the job's receivedData and writes it for the item: a get counts it on the item, a
    // served put on the job. More than the announced length is refused before it is written.
    static Completion::Code StoreBlock(TransferJob& job, TransferItem& item, Stored& stored);
};

} // namespace Quenta
