/*
 * Helpers read and write parameters under one shared caller, and a per-thread batch postpones
 * derived totals until a group of writes is over. Each DeferredChanges object raises the thread's
 * depth, and rule objects can register a finish function with Wait. That function runs when the
 * depth returns to zero, or earlier through BeforeWriting. The queue holds raw pointers, so a
 * waiting object must pass through Forget before it is destroyed.
 */
#include "dsp/odalinrules.h"

#include "definitions/modelconstants.h"
#include "objects/modelobject.h"
#include "parameters/attribute.h"
#include "parameters/parameterbase.h"
#include "values/valueconversions.h"
#include "values/veyraexception.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Veyra::OdalinRules {

namespace {

// Kinds of a parameter's attributes the rules read.
constexpr std::uint16_t MinimumKind = 3;
constexpr std::uint16_t MaximumKind = 4;
constexpr std::uint16_t DefaultKind = 7;

} // namespace

double nearest(double x)
{
    // Scaling first makes the rounding act on hundredths: 0.125 becomes 12.5, then 13, then 0.13,
    // and -0.125 gives -0.13.
    return roundHalfAwayFromZero(x * 100.0) / 100.0;
}

double readNumber(ParameterBase& parameter)
{
    return parameter.getNumeric(caller, true, false);
}

double readNumberAnyway(ParameterBase& parameter)
{
    return parameter.getNumeric(caller, true, true);
}

bool isEnabled(ParameterBase& parameter)
{
    return parameter.getText(caller, defaultTextFormat(), true, false) == "Enabled";
}

void writeNumber(ParameterBase& parameter, double x)
{
    parameter.setNumeric(x, caller, true, true);
}

void writeText(ParameterBase& parameter, const std::string& text)
{
    parameter.setText(text, caller, true, true);
}

void writeEnabled(ParameterBase& parameter, bool enabled)
{
    writeText(parameter, enabled ? "Enabled" : "Disabled");
}

void writeDefault(ParameterBase* parameter)
{
    if (parameter)
        parameter->setAnyValue(parameter->getAttribute(DefaultKind), caller, true, true);
}

// The double is narrowed to float, so a bound such as 0.1 does not compare equal to the double
// 0.1.
float minimumOf(ParameterBase& parameter)
{
    return static_cast<float>(parameter.getAttribute(MinimumKind).toDouble());
}

float maximumOf(ParameterBase& parameter)
{
    return static_cast<float>(parameter.getAttribute(MaximumKind).toDouble());
}

ParameterBase* ownParameter(ModelObject& object, const std::string& name)
{
    return object.getParameter(name, true, caller);
}

std::uint16_t idOf(ParameterBase* parameter)
{
    return parameter ? parameter->getId() : NoParameterId;
}

std::int32_t objectIdOf(const ModelObject& child)
{
    return static_cast<std::int32_t>(child.getObjectId());
}

bool userAttributeSet(ModelObject& object, const std::string& name)
{
    if (!object.hasAttribute(name))
        return false;
    const std::uint16_t id = object.getAttributeId(name);
    const auto* attribute = dynamic_cast<const Attribute<std::int32_t>*>(object.peekAttribute(id));
    // The cast gives null for an attribute of another type, so a wrongly typed one raises an error
    // instead of reading as unset.
    if (!attribute)
        throw BadAttributeTypeException(id);
    return attribute->getTypedValue() != 0;
}

namespace {

struct Waiting {
    ModelObject* object;
    void (*finish)(ModelObject&);
};

// The open batches of this thread: how deep, and who waits for the outermost to end.
struct Batches {
    int depth = 0;
    std::vector<Waiting> waiting;
};

Batches& batches()
{
    thread_local Batches open;
    return open;
}

// The batch's destructor calls this, and an exception escaping from there would end the program.
void finishSafely(const Waiting& entry)
{
    try {
        entry.finish(*entry.object);
    } catch (...) {
        // One object's failed derivation leaves the others to finish theirs.
    }
}

} // namespace

DeferredChanges::DeferredChanges()
{
    ++batches().depth;
}

DeferredChanges::~DeferredChanges()
{
    Batches& open = batches();
    // With two nested batches the inner end takes the depth from 2 to 1 and leaves; the outer
    // takes it to 0 and drains the queue.
    if (--open.depth > 0)
        return;
    // Changes that a finishing object's writes cause are followed at once again.
    while (!open.waiting.empty()) {
        // The entry is copied and removed before it runs, because finish may change the queue
        // itself: a batch it opens drains the rest when it closes.
        const Waiting next = open.waiting.front();
        open.waiting.erase(open.waiting.begin());
        finishSafely(next);
    }
}

bool DeferredChanges::Active()
{
    return batches().depth > 0;
}

void DeferredChanges::Wait(ModelObject& object, void (*finish)(ModelObject&))
{
    batches().waiting.push_back({&object, finish});
}

void DeferredChanges::BeforeWriting(ModelObject* owner)
{
    std::vector<Waiting>& waiting = batches().waiting;
    const auto found =
        std::find_if(waiting.begin(), waiting.end(), [owner](const Waiting& entry) { return entry.object == owner; });
    if (found == waiting.end())
        return;
    const Waiting entry = *found;
    // Removed first, so a write made by finish that comes back here for the same owner does not
    // run it again.
    waiting.erase(found);
    finishSafely(entry);
}

void DeferredChanges::Forget(const ModelObject* object)
{
    std::vector<Waiting>& waiting = batches().waiting;
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [object](const Waiting& entry) { return entry.object == object; }),
                  waiting.end());
}

} // namespace Veyra::OdalinRules
