// Protocol lines from a peer, as a connection reads them: cut at newlines, the front trimmed, the
// header read, and the body read into the message class of its word, as request and as reply.
// A message that reads writes a line that reads back as the same word.
#include "fuzztarget.h"
#include "qlinklog.h"

#include "qlink/driver/packet_router.h"
#include "qlink/messages/message.h"
#include "qlink/messages/message_forward_info.h"
#include "qlink/transport/lineframer.h"

#include <memory>
#include <string>

namespace {

// Lines longer than this are cut by the connection's own limit before they are read.
constexpr uint64_t kMaxLine = 64 * 1024;

void ReadAsMessage(const Quenta::MessageForwardInfo& header)
{
    const std::string word = header.GetCommand();
    std::unique_ptr<Quenta::Message> message = Quenta::PacketRouter::CreateMessage(word);
    if (!message)
        return;
    const std::string text = (header.IsReply() ? "@" : "") + word + " " + header.GetParams();
    for (const bool request : {true, false}) {
        std::unique_ptr<Quenta::Message> read = message->MakeInstance();
        std::string error;
        if (!read->FromNetworkFormat(request, text, error))
            continue;
        read->GetParameters();
        const std::string written = read->ToNetworkFormat(request);
        Quenta::MessageForwardInfo again;
        Fuzz::Expect(again.ReadHeader(written), "a line written from a message that read does not read: " + written);
        Fuzz::Expect(again.GetCommand() == read->CommandName(),
                     "a written line names another word: " + written + " for " + read->CommandName());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::DropQlinkLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Quenta::LineFramer framer(kMaxLine);
    framer.Append(reinterpret_cast<const char*>(data), size);
    std::string line;
    while (framer.NextLine(line)) {
        if (line.size() - 1 > kMaxLine)
            break;
        const std::size_t front = Quenta::LineFramer::FrontLength(line);
        if (front == line.size())
            continue;
        line.erase(0, front);
        Quenta::MessageForwardInfo header;
        if (!header.ReadHeader(line))
            continue;
        ReadAsMessage(header);
        // The driver reads the header's own copy again when it forwards or answers.
        Quenta::MessageForwardInfo parsed;
        parsed.Parse(line);
    }
    return 0;
}
