#include "values/stringbuffer.h"

#include "interpreter/tinyjs.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

CScriptStringBuffer* CScriptStringBuffer::create(CTinyJS& js, std::size_t capacity)
{
    js.chargeNewText(capacity);
    if (capacity > std::numeric_limits<std::size_t>::max() - sizeof(CScriptStringBuffer))
        throw std::bad_alloc();
    void* storage = ::operator new(sizeof(CScriptStringBuffer) + capacity);
    auto* buffer = new (storage) CScriptStringBuffer(js, capacity);
    js.memoryUsed += capacity;
    return buffer;
}

void CScriptStringBuffer::release()
{
    if (--refs > 0)
        return;
    context.memoryUsed -= room;
    this->~CScriptStringBuffer();
    ::operator delete(static_cast<void*>(this));
}

void CScriptStringBuffer::append(std::string_view piece)
{
    // The callers make room first; past it would be a fault of the engine, not of a script.
    if (!fits(piece.size()))
        throw std::length_error("string buffer overrun");
    if (!piece.empty())
        std::memcpy(bytes() + used, piece.data(), piece.size());
    used += piece.size();
}

CScriptStringBuffer* CScriptStringBuffer::grown(CTinyJS& js, std::string_view kept, std::size_t more, bool growing)
{
    // A sum past the address space is refused as any other size past the cap.
    const std::size_t most = std::numeric_limits<std::size_t>::max();
    const std::size_t needed = more > most - kept.size() ? most : kept.size() + more;
    std::size_t capacity = needed;
    // Doubling makes a run of appends cost linear time; near the cap the exact size is taken.
    if (growing && kept.size() > more && js.memoryFits(2 * kept.size()))
        capacity = 2 * kept.size();
    js.chargeBytes(kept.size());
    CScriptStringBuffer* buffer = create(js, capacity);
    buffer->append(kept);
    return buffer;
}

void CScriptTextBuilder::reserve(std::size_t total)
{
    const std::size_t kept = size();
    if (total <= kept || (buffer.get() && buffer->capacity() >= total))
        return;
    buffer.reset(CScriptStringBuffer::grown(context, view(), total - kept, false));
}

void CScriptTextBuilder::append(std::string_view piece)
{
    if (piece.empty())
        return;
    context.chargeBytes(piece.size());
    if (!buffer.get() || !buffer->fits(piece.size())) {
        // The piece may be part of this very text: it is copied into the new storage before
        // the old storage goes.
        CScriptStringBufferHold bigger(CScriptStringBuffer::grown(context, view(), piece.size(), true));
        bigger->append(piece);
        buffer.reset(bigger.take());
        return;
    }
    buffer->append(piece);
}

std::size_t CScriptTextBuilder::size() const
{
    return buffer.get() ? buffer->size() : 0;
}

std::string_view CScriptTextBuilder::view() const
{
    return buffer.get() ? std::string_view(buffer->data(), buffer->size()) : std::string_view();
}

CScriptVarPtr CScriptTextBuilder::makeString()
{
    CScriptStringBufferHold text(buffer.take());
    if (!text.get())
        return context.makeString(std::string());
    // A short text is kept in the value itself, and its storage goes.
    if (text->size() <= CScriptVarString::kShortText)
        return context.makeString(std::string(text->data(), text->size()));
    return context.makeString(text.get(), text->size());
}

std::string CScriptTextBuilder::takeText()
{
    std::string text(view());
    buffer.reset();
    return text;
}
