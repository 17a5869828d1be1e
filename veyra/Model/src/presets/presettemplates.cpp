/*
 * Keeps filled preset contents, one per preset class behind a mutex, and lets a visitor collect a
 * model's parameters as raw pointers, a list that a start-up walk caches for one object until it
 * is finished.
 */
#include "presets/presettemplates.h"

#include "objects/modelobject.h"

namespace Veyra {

namespace {

class Collector : public ParameterVisitor {
public:
    explicit Collector(std::vector<ParameterBase*>& parameters) : parameters(parameters) {}
    void visit(ParameterBase* parameter) override { parameters.push_back(parameter); }

private:
    std::vector<ParameterBase*>& parameters;
};

} // namespace

std::shared_ptr<const PresetTemplates::Content> PresetTemplates::find(int selectionClass) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = contents.find(selectionClass);
    // The shared pointer is copied while the lock is held, so the content stays alive for the
    // caller afterwards.
    return found == contents.end() ? nullptr : found->second;
}

void PresetTemplates::remember(int selectionClass, std::shared_ptr<const Content> content)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!content || contents.size() >= MaxContents)
        return;
    contents.emplace(selectionClass, std::move(content));
}

std::size_t PresetTemplates::size() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return contents.size();
}

std::vector<ParameterBase*> PresetTemplates::walk(ModelObject* object)
{
    std::vector<ParameterBase*> parameters;
    Collector collector(parameters);
    object->visitParameters(collector);
    return parameters;
}

const std::vector<ParameterBase*>* StartUpWalk::of(ModelObject* object)
{
    if (finished)
        return nullptr;
    // Asking for another object refills the same vector, so a pointer returned earlier then shows
    // the new object's parameters.
    if (!walked || walked != object) {
        parameters = PresetTemplates::walk(object);
        walked = object;
    }
    return &parameters;
}

void StartUpWalk::finish()
{
    finished = true;
    walked = nullptr;
    // Swapping with an empty vector gives the memory back; clear would keep the capacity.
    std::vector<ParameterBase*>().swap(parameters);
}

} // namespace Veyra
