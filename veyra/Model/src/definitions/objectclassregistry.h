#pragma once

#include "objects/classname.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Veyra {

class LibContext;
class ModelStream;
class ModelObject;
class ModelObjectCreatorBase;
class ModelObjectStructure;

// The object classes of one library context: the structures read from the definition files
// (kept as deep copies) and the creators of classes implemented in code. Structures are held
// through shared ownership, so one handed out survives re-registration and clear: the objects
// the registry builds share their class's structure, and the objects read from streams share
// the structure of each distinct structure record read (a few per class, kept until clear).
// Owned by LibContext; one thread at a time (the one loading or building models, under the
// lock its owner takes for every model of the context).
class ObjectClassRegistry {
public:
    ObjectClassRegistry();
    ObjectClassRegistry(const ObjectClassRegistry&) = delete;
    ObjectClassRegistry& operator=(const ObjectClassRegistry&) = delete;
    // clear, then the maps go.
    ~ObjectClassRegistry();

    // Keeps the context and registers "QuentaRoot" and "tavrin.common.array" with empty
    // structures.
    void registerBuiltInClasses(LibContext* context);
    LibContext* getContext() const { return context; }

    // Registers a deep copy of the structure under the name, replacing an earlier class. The
    // caller keeps its structure.
    void registerClass(const std::string& className, ModelObjectStructure& structure);
    // The registered structure of the class, shared; null when none.
    std::shared_ptr<ModelObjectStructure> getStructure(const std::string& className) const;
    bool hasStructure(const std::string& className) const { return structures.count(className) != 0; }

    // Enters a creator under a name (a creator enters its own class name when constructed).
    // An owned creator displaced from its last entry is deleted.
    void registerCreator(const std::string& className, ModelObjectCreatorBase* creator);
    // The creator entered under the name; null when none or when the entry is empty.
    ModelObjectCreatorBase* getCreator(const std::string& className) const;
    // Empties every entry that holds the creator (a departing creator calls it).
    void forgetCreator(ModelObjectCreatorBase* creator);

    // The starting structure of a class: an empty one, or its creator's.
    // BadProcessingObjectTypeException for a name whose creator entry is empty.
    std::unique_ptr<ModelObjectStructure> createStructure(const std::string& className);
    // "__CLASS_" + a pseudo-random number, not yet used by a registered structure.
    std::string generateClassName() const;
    // The name the objects of a registered class (a structure or a creator entry) share, kept until
    // clear; a name of its own for any other text, nothing kept for it.
    ClassName sharedClassName(const std::string& className);
    // An empty object of the class: a plain one without a creator entry, else the creator's.
    std::unique_ptr<ModelObject> createObjectOfClass(const std::string& className);
    // An object of the class built on its structure (or, unless strict, the fallback's, or an
    // empty one), by the class's creator, the fallback's, or as a plain object. The object shares
    // the structure with the other objects of the class.
    std::unique_ptr<ModelObject> createObject(std::uint32_t id, const std::string& className,
                                              const std::string& instanceName, const std::string& alias,
                                              const std::string& fallbackClassName, bool strict);

    // The structure record at the stream's read position, read for the object (which becomes
    // its current object): the structure of a record read before with the same bytes at the same
    // stream version, shared, else a new one of the class, read and kept for the next object.
    // A stream that does not hold its bytes gives a new structure every time. Stream and member
    // errors pass unchanged.
    std::shared_ptr<ModelObjectStructure> readStructure(const std::string& className, ModelStream& stream,
                                                        ModelObject* object);
    // Distinct structure records kept per class; the oldest goes past it.
    static constexpr std::size_t MaxReadStructuresPerClass = 8;

    // Deletes the owned creators (each once, whatever names it is entered under), releases
    // the rest and every structure. Safe to call again.
    void clear();

private:
    // Deletes an owned creator that no entry holds any more.
    void releaseIfUnheld(ModelObjectCreatorBase* creator);
    // Takes an owned creator out of the registry's keeping, deleting it.
    void deleteOwned(ModelObjectCreatorBase* creator);

    // Entries by class name; one creator may stand under several names.
    std::map<std::string, ModelObjectCreatorBase*> creators;
    // The creators the registry owns (entered with owned != 0), each once.
    std::vector<std::unique_ptr<ModelObjectCreatorBase>> ownedCreators;
    std::map<std::string, std::shared_ptr<ModelObjectStructure>> structures;
    // A structure read from a stream with the record it was read from.
    struct ReadStructure {
        std::uint32_t version = 0;
        std::vector<unsigned char> record;
        std::shared_ptr<ModelObjectStructure> structure;
    };
    std::map<std::string, std::vector<ReadStructure>> readStructures;
    // The names handed to objects, registered classes' only.
    std::unordered_map<std::string, ClassName> classNames;
    LibContext* context = nullptr;
};

} // namespace Veyra
