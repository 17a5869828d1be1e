#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TiXmlBase;
class TiXmlNode;

namespace ticpp {

class Base;

// Hold count shared by the anchor of one parsed node or attribute and by every handle made for it.
// Whoever drops the last hold deletes it; node turns null once the object is gone. One thread at a time.
struct NodeRefRecord {
    int32_t count = 1;
    TiXmlBase* node = nullptr;
};

// Anchor of one parsed node or attribute: its record and the navigation handles made for it, which it owns.
// Hung on the parser object's user-data pointer on first use; ended when the object's document goes away.
class TiCppRC {
public:
    // The anchor of object, made (record count 1) when it has none yet.
    static TiCppRC* of(TiXmlBase* object);

    // Ends the anchors of every node and attribute below root (and of root itself when includeRoot):
    // done before the parser deletes those objects.
    static void endTree(TiXmlNode* root, bool includeRoot);

    TiCppRC(const TiCppRC&) = delete;
    TiCppRC& operator=(const TiCppRC&) = delete;

    NodeRefRecord* record() const { return m_record; }

    // Takes ownership of a navigation handle and hands back a borrowed pointer to it.
    template <typename H>
    H* adopt(std::unique_ptr<H> handle)
    {
        H* raw = handle.get();
        m_handles.push_back(std::move(handle));
        return raw;
    }

    // The owning document handle is the record's only counted holder; the anchor's own hold no longer counts.
    void releaseOwnHold() { m_holdCounted = false; }

    // Destroys the handles (last made first), marks the record dead and drops the anchor's hold.
    // Also detaches the anchor from its object and deletes it.
    void end();

private:
    explicit TiCppRC(TiXmlBase* object);
    ~TiCppRC() = default;

    TiXmlBase* m_object;
    NodeRefRecord* m_record;
    std::vector<std::unique_ptr<Base>> m_handles;
    bool m_holdCounted = true;
};

// Drops one hold on record; at zero destroys the object it still stands for (only an owned document can get
// there alive), then the record.
void releaseRecord(NodeRefRecord* record);

} // namespace ticpp
