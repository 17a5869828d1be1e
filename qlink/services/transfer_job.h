#pragma once

#include "services/ifile_transfer_service.h"
#include "services/transfer_file.h"
#include "transport/completion.h"
#include "util/filechecksum.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Quenta {

class TcpSocket;

// The block sizes a transfer may use (bytes of Base64 text in one block line).
constexpr uint64_t kMinTransferBlockSize = 512;
constexpr uint64_t kMaxTransferBlockSize = 268435456;

// One end of a transfer job, bound to one connection. Owned by its job; I/O thread only.
struct TransferItem {
    std::string deviceKey;  // the device on the requesting side; empty when serving
    std::string localPath;  // client get: the temporary file; serving: the served file
    std::string remotePath; // the path on the device (requesting side)
    std::string partPath;   // serving a put: the file being written, renamed on success
    TransferCompletion completion;
    std::shared_ptr<TcpSocket> connection;
    std::vector<std::shared_ptr<TcpSocket>> otherConnections;
    int phase = 0; // 0 while the begin exchange is open
    MD5Digest digest;
    std::string digestText; // the digest, once finished
    uint64_t expectedLength = 0;
    uint64_t bytesDone = 0;
    int64_t lastBlockNumber = 1;
    int64_t lastActivity = 0; // 100 ns ticks; 0 = exempt from the time-out
    int64_t deadline = 0;     // client get: when the whole file must be in (100 ns ticks); 0 = none
    std::unique_ptr<TransferFile> output;
    bool awaitingReply = false;
    bool canceled = false;
    bool finished = false;
    bool reported = false;                        // the completion has been called
    bool leftRounds = false;                      // client put: sent its end request, no longer takes blocks
    Completion::Code failure = Completion::Ready; // serving a put: a block could not be stored
    double lastPercent = 0;
};

// One file moving in one direction, with one item per connection taking part. I/O thread only,
// except while it waits in the pending queue (under the queue lock).
struct TransferJob {
    std::string localPath;
    std::string checksum;
    std::string outgoingBlockLine;
    std::string lastBlockNumberText;
    std::string receivedData;
    int kind = 0; // 0 put, 1 get
    std::vector<std::unique_ptr<TransferItem>> items;
    MD5Digest digest;
    std::string digestText;
    uint64_t blockSize = 65536;
    uint64_t rawBytesPerBlock = 49152;
    uint64_t bytesInBlock = 0;
    uint64_t length = 0;
    uint64_t bytesDone = 0;
    uint64_t nextBlockNumber = 1;
    std::unique_ptr<TransferFile> input;
    bool serverRole = false;
    bool destinationWritten = false;
    double percent = 0;
};

using TransferJobList = std::deque<std::unique_ptr<TransferJob>>;

} // namespace Quenta
