#include "services/transfer_block_codec.h"

#include "messages/message_forward_info.h"
#include "services/transfer_job.h"
#include "util/base64_inplace.h"

#include <cstring>
#include <sstream>

namespace Quenta {

void TransferBlockCodec::BuildBlockLine(TransferJob& job, const MessageForwardInfo& route)
{
    if (!job.input)
        return;
    if (!job.input->IsOpen()) {
        job.input.reset();
        return;
    }
    std::ostringstream header;
    MessageForwardInfo copy = route;
    copy.PutMessageForwardHeader(header);
    header << "block {\"blockno\":" << job.nextBlockNumber << ",\"data\":\"";
    std::string& line = job.outgoingBlockLine;
    line = header.str();
    const size_t start = line.size();
    line.resize(start + job.blockSize + 40, '\0');
    // The raw bytes are read toward the end of the room, so that encoding toward the front never
    // overtakes them.
    const size_t rawOffset = start + (job.blockSize - job.rawBytesPerBlock);
    const size_t read = job.input->Read(line.data() + rawOffset, job.rawBytesPerBlock);
    job.bytesInBlock = read;
    if (read == 0)
        return;
    job.digest.Update(line.data() + rawOffset, read);
    const size_t encoded = Base64::EncodeInPlace(line.data() + start,
                                                 reinterpret_cast<const unsigned char*>(line.data() + rawOffset), read);
    static constexpr char kClose[] = "\"}\n";
    std::memcpy(line.data() + start + encoded, kClose, sizeof kClose - 1);
    line.resize(start + encoded + sizeof kClose - 1);
    ++job.nextBlockNumber;
}

Completion::Code TransferBlockCodec::StoreBlock(TransferJob& job, TransferItem& item, Stored& stored)
{
    stored = Stored();
    if (job.receivedData.empty())
        return Completion::Ready;
    std::string data = std::move(job.receivedData);
    job.receivedData.clear();
    if (!Base64::DecodeInPlace(data))
        return Completion::Error;
    const uint64_t count = data.size();
    if (job.kind == 1) {
        // A peer may not send more than it announced.
        if (count > item.expectedLength || item.bytesDone > item.expectedLength - count)
            return Completion::LengthMismatch;
        item.digest.Update(data.data(), count);
        item.bytesDone += count;
        stored.blockNumber = std::to_string(item.lastBlockNumber);
        stored.previousPercent = item.lastPercent;
        stored.percent = item.expectedLength == 0 ? 0 : double(item.bytesDone) / double(item.expectedLength) * 100;
        item.lastPercent = stored.percent;
    } else {
        if (count > job.length || job.bytesDone > job.length - count)
            return Completion::LengthMismatch;
        job.digest.Update(data.data(), count);
        job.bytesDone += count;
        stored.blockNumber = job.lastBlockNumberText;
        stored.previousPercent = job.percent;
        stored.percent = job.length == 0 ? 0 : double(job.bytesDone) / double(job.length) * 100;
        job.percent = stored.percent;
    }
    if (item.output && item.output->IsOpen() && !item.output->Write(data.data(), count))
        return Completion::Error;
    stored.written = true;
    return Completion::Ready;
}

} // namespace Quenta
