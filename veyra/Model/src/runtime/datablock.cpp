/*
 * Reads and appends bytes in a caller's vector as a block, and gives block stores their shared
 * behaviour: fallback answers, a text listing, listener calls and whole-block string helpers. A
 * writable block reports its change to the provider when it is deleted, and the provider passes
 * that on to its listeners. The string helpers go through the virtual open and create calls, so
 * they work on whatever store a subclass provides.
 */
#include "runtime/datablock.h"

#include "values/veyraexception.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

namespace Veyra {

MemDataBlock::MemDataBlock(DataBlockProvider* provider, std::string name, std::vector<char>* data, bool writable)
    : provider(provider),
      name(std::move(name)),
      data(data),
      writable(writable)
{}

MemDataBlock::~MemDataBlock()
{
    // The change is announced on closing, once for the block however many writes it took. The
    // provider must therefore still be alive here; a listing passes null and announces nothing.
    if (writable && provider)
        provider->notifyChanged(name);
}

std::uint32_t MemDataBlock::size()
{
    return static_cast<std::uint32_t>(data->size());
}

std::uint32_t MemDataBlock::read(char* buffer, std::uint32_t length)
{
    const std::uint32_t total = size();
    // A short read is normal: at position 8 of 10 bytes, a request for 5 copies 2. The comparison
    // comes first because total - position is unsigned. A length of 0 throws like the end does.
    const std::uint32_t count = position < total ? std::min(length, total - position) : 0;
    if (count == 0)
        throw VeyraException("End of block");
    std::memcpy(buffer, data->data() + position, count);
    position += count;
    return count;
}

bool MemDataBlock::good()
{
    return position != size();
}

void MemDataBlock::write(const char* bytes, std::uint32_t length)
{
    // The read position stays put, so a block read to its end becomes good again after an append.
    data->insert(data->end(), bytes, bytes + length);
}

std::uint32_t MemDataBlock::seek(std::uint32_t newPosition)
{
    if (newPosition > size())
        throw VeyraException("End of block");
    position = newPosition;
    return position;
}

bool DataBlockProvider::getFreeSpace(std::uint64_t&)
{
    // False means the figure is unknown, and openListing then prints "unknown".
    return false;
}

bool DataBlockProvider::createFolder(const std::string&)
{
    return false;
}

bool DataBlockProvider::removeFolder(const std::string&)
{
    return false;
}

void DataBlockProvider::listBlocks(std::list<std::string>& out)
{
    out.clear();
}

namespace {

std::string formatUtc(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm calendar{};
    // gmtime_r gives null when the year does not fit; the listing then shows an empty date.
    if (!gmtime_r(&time, &calendar))
        return {};
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &calendar);
    return std::string(text, length);
}

std::string listingLine(const DataBlockInfo& info)
{
    // A folder "logs" of size 0, modified at 0, gives "<FOLDER> logs", "0", "RW" and "1970-01-01
    // 00:00:00", parted by tabs.
    std::string line = info.isFolder ? "<FOLDER> " : "";
    line += info.name;
    line += '\t';
    line += std::to_string(info.size);
    line += '\t';
    line += info.readOnly ? "R" : "RW";
    line += '\t';
    line += formatUtc(info.modified);
    line += '\n';
    return line;
}

} // namespace

MemDataBlock* DataBlockProvider::openListing(const std::string& path)
{
    std::list<DataBlockInfo> entries;
    // A failed listing may have left some entries behind; they are dropped, and the text holds
    // just the free space line.
    if (!listDataBlocks(entries, path))
        entries.clear();

    std::string text = "Free space ";
    std::uint64_t bytes = 0;
    if (getFreeSpace(bytes))
        text += std::to_string(bytes) + " bytes";
    else
        text += "unknown";
    text += '\n';
    for (const DataBlockInfo& info : entries)
        if (info.isFolder)
            text += listingLine(info);
    for (const DataBlockInfo& info : entries)
        if (!info.isFolder)
            text += listingLine(info);

    listing.assign(text.begin(), text.end());
    return new MemDataBlock(nullptr, std::string(), &listing, false);
}

void DataBlockProvider::notifyReset()
{
    for (DataBlockListener* listener : listeners)
        listener->onReset();
}

void DataBlockProvider::notifyChanged(const std::string& name)
{
    // A listener must not remove itself during the call: that would erase the list node this loop
    // stands on. The same holds for the other notifications.
    for (DataBlockListener* listener : listeners)
        listener->onChanged(name);
}

void DataBlockProvider::notifyRenamed(const std::string& from, const std::string& to)
{
    for (DataBlockListener* listener : listeners)
        listener->onRenamed(from, to);
}

void DataBlockProvider::notifyDeleted(const std::string& name)
{
    for (DataBlockListener* listener : listeners)
        listener->onDeleted(name);
}

bool DataBlockProvider::readBlockToString(const std::string& name, std::string& out)
{
    if (!hasDataBlock(name))
        return false;
    std::unique_ptr<DataBlock> block(openDataBlock(name));
    if (!block)
        return false;
    const std::uint32_t length = block->size();
    // An empty block must be caught before the read, which would throw "End of block".
    if (length == 0)
        return false;
    out.resize(length);
    const std::uint32_t got = block->read(out.data(), length);
    out.resize(got);
    return true;
}

bool DataBlockProvider::writeBlockFromString(const std::string& name, const std::string& data)
{
    std::unique_ptr<DataBlock> block(createDataBlock(name));
    if (!block)
        return false;
    block->write(data.data(), static_cast<std::uint32_t>(data.size()));
    // Flush here rather than in the destructor, which has no way to report a failure.
    block->flush();
    return !block->hasFailed();
}

} // namespace Veyra
