#include "ticpprc.h"

#include "ticpp.h"

#include <tinyxml.h>

namespace ticpp {

TiCppRC::TiCppRC(TiXmlBase* object) : m_object(object), m_record(new NodeRefRecord{1, object}) {}

TiCppRC* TiCppRC::of(TiXmlBase* object)
{
    auto* anchor = static_cast<TiCppRC*>(object->GetUserData());
    if (!anchor) {
        anchor = new TiCppRC(object);
        object->SetUserData(anchor);
    }
    return anchor;
}

void TiCppRC::end()
{
    // Handles first, last made first, while the record still stands for the object.
    while (!m_handles.empty())
        m_handles.pop_back();

    m_object->SetUserData(nullptr);
    m_record->node = nullptr;
    NodeRefRecord* record = m_record;
    const bool counted = m_holdCounted;
    delete this;
    if (counted)
        releaseRecord(record);
}

namespace {

void endAnchorOf(TiXmlBase* object)
{
    if (auto* anchor = static_cast<TiCppRC*>(object->GetUserData()))
        anchor->end();
}

void endAttributes(TiXmlNode* node)
{
    if (TiXmlElement* element = node->ToElement()) {
        for (TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
            endAnchorOf(a);
    }
}

} // namespace

void TiCppRC::endTree(TiXmlNode* root, bool includeRoot)
{
    // Iterative, so that a deeply nested document cannot exhaust the stack here.
    std::vector<TiXmlNode*> pending;
    for (TiXmlNode* child = root->FirstChild(); child; child = child->NextSibling())
        pending.push_back(child);
    while (!pending.empty()) {
        TiXmlNode* node = pending.back();
        pending.pop_back();
        for (TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
            pending.push_back(child);
        endAttributes(node);
        endAnchorOf(node);
    }
    if (includeRoot) {
        endAttributes(root);
        endAnchorOf(root);
    }
}

void releaseRecord(NodeRefRecord* record)
{
    if (!record || --record->count > 0)
        return;

    TiXmlBase* object = record->node;
    record->node = nullptr;
    if (object) {
        // Only an owned document is still alive when its last hold goes: it takes its tree with it.
        auto* document = dynamic_cast<TiXmlDocument*>(object);
        if (document) {
            TiCppRC::endTree(document, false);
            if (auto* anchor = static_cast<TiCppRC*>(document->GetUserData()))
                anchor->end(); // its hold is not counted: it leaves the record to us
            delete document;
        }
    }
    delete record;
}

} // namespace ticpp
