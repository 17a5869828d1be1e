#pragma once

#include "values/scriptvar.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

class CTinyJS;

// Bytes shared by string values, each of which reads the first bytes up to its own length.
// Bytes are only ever added behind the ones in use, and the storage never moves, so the text a
// value reads stays where it is for as long as the value lives. Counted by the values (and a
// builder) that hold it; its whole capacity is charged to its interpreter's memory while it
// lives. Used by the interpreter's thread only, like the values.
class CScriptStringBuffer {
public:
    // A buffer of `capacity` bytes, none in use, counted once for the caller. Refused before
    // anything is allocated as CTinyJS::chargeNewText refuses (Error "out of memory" in a run).
    static CScriptStringBuffer* create(CTinyJS& js, std::size_t capacity);
    CScriptStringBuffer(const CScriptStringBuffer&) = delete;
    CScriptStringBuffer& operator=(const CScriptStringBuffer&) = delete;

    void addRef() { ++refs; }
    void release();

    const char* data() const { return bytes(); }
    std::size_t size() const { return used; }
    std::size_t capacity() const { return room; }
    // Whether `more` bytes fit behind the ones in use.
    bool fits(std::size_t more) const { return room - used >= more; }
    // Adds bytes behind the ones in use, within the capacity.
    void append(std::string_view piece);

    // A new buffer (counted once for the caller) holding `kept` with room for `more` behind it:
    // exactly that much, or twice `kept` when `growing` asks for room for later appends and the
    // memory cap has it. The old storage stays charged meanwhile, so the move itself is within
    // the cap. The copy counts as work of the run.
    static CScriptStringBuffer* grown(CTinyJS& js, std::string_view kept, std::size_t more, bool growing);

private:
    CScriptStringBuffer(CTinyJS& js, std::size_t capacity) : context(js), room(capacity) {}
    ~CScriptStringBuffer() = default;
    char* bytes() const { return const_cast<char*>(reinterpret_cast<const char*>(this + 1)); }

    CTinyJS& context;
    std::size_t used = 0;
    std::size_t room;
    int32_t refs = 1;
};

// One count of a buffer, given back when it goes (for a buffer not yet handed to a value).
class CScriptStringBufferHold {
public:
    explicit CScriptStringBufferHold(CScriptStringBuffer* held = nullptr) : buffer(held) {}
    ~CScriptStringBufferHold()
    {
        if (buffer)
            buffer->release();
    }
    CScriptStringBufferHold(const CScriptStringBufferHold&) = delete;
    CScriptStringBufferHold& operator=(const CScriptStringBufferHold&) = delete;
    CScriptStringBuffer* get() const { return buffer; }
    CScriptStringBuffer* operator->() const { return buffer; }
    // Gives the held buffer back and holds `other` (with its count) instead.
    void reset(CScriptStringBuffer* other = nullptr)
    {
        if (buffer)
            buffer->release();
        buffer = other;
    }
    // Hands the held count to the caller.
    CScriptStringBuffer* take()
    {
        CScriptStringBuffer* held = buffer;
        buffer = nullptr;
        return held;
    }

private:
    CScriptStringBuffer* buffer;
};

// A text under construction by a native: its storage is charged against the memory cap as it
// grows (and while it moves), its bytes against the budget as they are written, so that a
// result too large is refused before it exists. Hands its bytes to a new string value without a
// copy. Lives on the stack of the native that builds it.
class CScriptTextBuilder {
public:
    explicit CScriptTextBuilder(CTinyJS& js) : context(js) {}
    CScriptTextBuilder(const CScriptTextBuilder&) = delete;
    CScriptTextBuilder& operator=(const CScriptTextBuilder&) = delete;

    // Room for `total` bytes in all, taken at once.
    void reserve(std::size_t total);
    void append(std::string_view piece);
    void append(char c) { append(std::string_view(&c, 1)); }
    std::size_t size() const;
    std::string_view view() const;
    // A string value of the text; the builder is empty afterwards.
    CScriptVarPtr makeString();
    // The text as a standard string (a copy); the builder is empty afterwards.
    std::string takeText();

private:
    CTinyJS& context;
    CScriptStringBufferHold buffer;
};
