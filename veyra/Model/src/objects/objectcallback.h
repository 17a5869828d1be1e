#pragma once

#include "values/modeladdress.h"

#include <cstdint>
#include <string>

namespace Veyra {

class AttributeBase;
class ModelObject;
class ObjectCallback;
class ParameterBase;

// The party that made a callback and disposes of it when the object it listens to goes
// first (the console). Implemented by the owner; the model's thread only.
class ObjectCallbackOwner {
public:
    virtual ~ObjectCallbackOwner() = default;
    virtual void releaseCallback(ObjectCallback* callback) = 0;
};

// A listener of one model object: hears the object's own events and, through the relays, those
// of its descendants. It belongs to whoever made it; registered with one object at a time,
// which it leaves when destroyed. The model's thread only.
class ObjectCallback {
public:
    ObjectCallback() = default;
    ObjectCallback(const ObjectCallback&) = delete;
    ObjectCallback& operator=(const ObjectCallback&) = delete;
    // Leaves the object it is registered with.
    virtual ~ObjectCallback();

    virtual void onParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed,
                                    const GlobalAddress& caller);
    virtual void onParameterStateChanged(ModelObject* source, ParameterBase* parameter, std::uint32_t code,
                                         const GlobalAddress& caller);
    virtual void onAttributeChanged(ModelObject* source, AttributeBase* attribute, const GlobalAddress& caller);
    virtual void onObjectNotice(ModelObject* source, std::uint32_t a, void* b);
    virtual void onCommandNotice(ModelObject* source, std::uint32_t a, std::uint32_t b, void* p);
    // A request to read a parameter's value from its source. The object model delivers none.
    virtual void onValueRequest(ModelObject* source, ParameterBase* parameter);
    // Stores the flag and tells the object it is registered with.
    virtual void setEnabled(bool enabled);
    // The party to hand the callback back to when its object goes; none here.
    virtual ObjectCallbackOwner* getCallbackOwner() { return nullptr; }
    virtual void describe(std::string& text) { text = "Callback"; }
    // Read once, when registering: 0 hears every parameter change reaching the object, 1 only
    // those of the object's own parameter getParameterId names.
    virtual std::uint32_t getKind() { return 0; }
    virtual std::uint16_t getParameterId() { return 0; }
    virtual void onObjectAdded(ModelObject* parent, ModelObject* child, std::uint32_t reserved);

    // The object the callback registered with; null before, and after that object went.
    ModelObject* getOwner() const { return owner; }
    bool isEnabled() const { return enabled; }

private:
    friend class ModelObject;

    ModelObject* owner = nullptr;
    bool enabled = true;
};

} // namespace Veyra
