#include "definitions/objectclassregistry.h"

#include "definitions/modelobjectcreator.h"
#include "definitions/modelobjectstructure.h"
#include "objects/modelobject.h"
#include "runtime/libcontext.h"
#include "values/modelstream.h"
#include "values/veyraexception.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Veyra {

namespace {

BadProcessingObjectTypeException unknownClass(const std::string& className)
{
    return BadProcessingObjectTypeException("Unknown processing object type = " + className);
}

} // namespace

ModelObjectCreatorBase::ModelObjectCreatorBase(LibContext* context, const std::string& className, int owned)
    : owned(owned != 0)
{
    if (context && context->getClassRegistry())
        context->getClassRegistry()->registerCreator(className, this);
}

ModelObjectCreatorBase::~ModelObjectCreatorBase()
{
    if (registry)
        registry->forgetCreator(this);
}

ObjectClassRegistry::ObjectClassRegistry() = default;

ObjectClassRegistry::~ObjectClassRegistry()
{
    clear();
}

void ObjectClassRegistry::registerBuiltInClasses(LibContext* owner)
{
    context = owner;
    for (const char* name : {"QuentaRoot", "tavrin.common.array"}) {
        std::unique_ptr<ModelObjectStructure> empty = createEmptyStructure(context);
        registerClass(name, *empty);
    }
}

void ObjectClassRegistry::registerClass(const std::string& className, ModelObjectStructure& structure)
{
    // Copy first: a failing copy leaves the earlier class in place.
    std::shared_ptr<ModelObjectStructure> copy(structure.clone());
    structures[className] = std::move(copy);
}

std::shared_ptr<ModelObjectStructure> ObjectClassRegistry::getStructure(const std::string& className) const
{
    const auto found = structures.find(className);
    return found != structures.end() ? found->second : nullptr;
}

void ObjectClassRegistry::registerCreator(const std::string& className, ModelObjectCreatorBase* creator)
{
    ModelObjectCreatorBase*& entry = creators[className];
    ModelObjectCreatorBase* previous = entry;
    entry = creator;
    if (creator) {
        creator->registry = this;
        const bool kept = std::any_of(ownedCreators.begin(), ownedCreators.end(),
                                      [&](const auto& owned) { return owned.get() == creator; });
        if (creator->isOwnedByRegistry() && !kept)
            ownedCreators.emplace_back(creator);
    }
    if (previous && previous != creator)
        releaseIfUnheld(previous);
}

ModelObjectCreatorBase* ObjectClassRegistry::getCreator(const std::string& className) const
{
    const auto found = creators.find(className);
    return found != creators.end() ? found->second : nullptr;
}

void ObjectClassRegistry::forgetCreator(ModelObjectCreatorBase* creator)
{
    for (auto& [name, entry] : creators)
        if (entry == creator)
            entry = nullptr;
    creator->registry = nullptr;
}

void ObjectClassRegistry::releaseIfUnheld(ModelObjectCreatorBase* creator)
{
    for (const auto& [name, entry] : creators)
        if (entry == creator)
            return;
    // A creator still entered under another name stays alive for that name.
    creator->registry = nullptr;
    deleteOwned(creator);
}

void ObjectClassRegistry::deleteOwned(ModelObjectCreatorBase* creator)
{
    const auto found = std::find_if(ownedCreators.begin(), ownedCreators.end(),
                                    [&](const auto& owned) { return owned.get() == creator; });
    if (found == ownedCreators.end())
        return;
    // Out of the list before it goes, so its destructor finds nothing to withdraw from.
    std::unique_ptr<ModelObjectCreatorBase> doomed = std::move(*found);
    ownedCreators.erase(found);
}

std::unique_ptr<ModelObjectStructure> ObjectClassRegistry::createStructure(const std::string& className)
{
    const auto found = creators.find(className);
    if (found == creators.end())
        return createEmptyStructure(context);
    if (!found->second)
        throw unknownClass(className);
    return std::unique_ptr<ModelObjectStructure>(found->second->createStructure(context));
}

std::string ObjectClassRegistry::generateClassName() const
{
    for (;;) {
        std::string name = "__CLASS_" + std::to_string(std::rand());
        if (structures.count(name) == 0)
            return name;
    }
}

ClassName ObjectClassRegistry::sharedClassName(const std::string& className)
{
    if (const auto found = classNames.find(className); found != classNames.end())
        return found->second;
    // Only names the registry knows are kept: any other may come from a stream and be refused.
    if (!hasStructure(className) && creators.count(className) == 0)
        return ClassName(className);
    return classNames.emplace(className, ClassName(className)).first->second;
}

std::unique_ptr<ModelObject> ObjectClassRegistry::createObjectOfClass(const std::string& className)
{
    const auto found = creators.find(className);
    if (found == creators.end())
        return std::make_unique<ModelObject>(sharedClassName(className));
    if (!found->second)
        throw unknownClass(className);
    return std::unique_ptr<ModelObject>(found->second->create(sharedClassName(className)));
}

std::unique_ptr<ModelObject> ObjectClassRegistry::createObject(std::uint32_t id, const std::string& className,
                                                               const std::string& instanceName,
                                                               const std::string& alias,
                                                               const std::string& fallbackClassName, bool strict)
{
    // Held for the whole call, so a creator that re-registers classes cannot pull it away.
    std::shared_ptr<ModelObjectStructure> structure = getStructure(className);
    if (!structure) {
        if (strict)
            throw unknownClass(className);
        structure = getStructure(fallbackClassName);
        if (!structure)
            structure = createEmptyStructure(context);
    }
    ModelObjectCreatorBase* creator = getCreator(className);
    if (!creator)
        creator = getCreator(fallbackClassName);
    const ClassName name = sharedClassName(className);
    std::unique_ptr<ModelObject> object(creator ? creator->create(id, name, instanceName, alias, nullptr)
                                                : new ModelObject(id, name, instanceName, alias, nullptr));
    object->shareStructure(std::move(structure));
    return object;
}

std::shared_ptr<ModelObjectStructure> ObjectClassRegistry::readStructure(const std::string& className,
                                                                         ModelStream& stream, ModelObject* object)
{
    const std::uint32_t version = stream.property(0);
    std::uint32_t available = 0;
    const unsigned char* start = stream.unreadBytes(available);
    std::vector<ReadStructure>& known = readStructures[className];
    if (start) {
        for (ReadStructure& entry : known) {
            if (entry.version != version || entry.record.size() > available ||
                std::memcmp(entry.record.data(), start, entry.record.size()) != 0)
                continue;
            stream.skip(static_cast<std::uint32_t>(entry.record.size()));
            entry.structure->attachRead(object, version);
            return entry.structure;
        }
    }
    std::shared_ptr<ModelObjectStructure> structure = createStructure(className);
    structure->read(stream, object);
    if (!start)
        return structure;
    std::uint32_t left = 0;
    stream.unreadBytes(left);
    if (left > available)
        return structure;
    if (known.size() >= MaxReadStructuresPerClass)
        known.erase(known.begin());
    known.push_back({version, std::vector<unsigned char>(start, start + (available - left)), structure});
    return structure;
}

void ObjectClassRegistry::clear()
{
    for (auto& [name, creator] : creators) {
        ModelObjectCreatorBase* current = creator;
        if (!current)
            continue;
        // Empty every entry holding it first, so it is deleted once and nothing keeps it.
        for (auto& [other, entry] : creators)
            if (entry == current)
                entry = nullptr;
        current->registry = nullptr;
    }
    creators.clear();
    // Each owned creator once, whatever names it stood under.
    std::vector<std::unique_ptr<ModelObjectCreatorBase>> doomed;
    doomed.swap(ownedCreators);
    doomed.clear();
    structures.clear();
    readStructures.clear();
    classNames.clear();
}

} // namespace Veyra
