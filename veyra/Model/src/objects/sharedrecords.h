#pragma once

#include "objects/attributetable.h"
#include "objects/recordsequence.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Veyra {

class AttributeBase;
class ModelObject;
class ModelObjectStructure;
class ModelObjectStructureBase;
class ParameterBase;
class ModelStream;

// What the object records of one model stream give every device read from it alike: their
// attributes and the names of their members. Each is read once, by the first device, and later
// devices take the same (an object copies an attribute when it changes it, AttributeTable, and
// takes its names back when a name comes or goes, MemberNames). Records are known by where they
// lie in the stream, so a pool serves one stream whose bytes do not change while the pool lives;
// any other stream reads as usual. Owned jointly by the stream's owner and by the objects sharing
// its records; used by one reader at a time, what it holds read by any thread.
class SharedRecords {
public:
    using Reader = std::function<std::unique_ptr<AttributeBase>()>;
    using Names = std::vector<std::string>;
    using StructureReader = std::function<std::shared_ptr<ModelObjectStructure>()>;
    using ParameterReader = std::function<std::unique_ptr<ParameterBase>()>;

    // For the stream as it is now, its read position at the start.
    explicit SharedRecords(const ModelStream& stream);
    SharedRecords(const SharedRecords&) = delete;
    SharedRecords& operator=(const SharedRecords&) = delete;
    ~SharedRecords();

    // The attribute whose record starts at the stream's read position, the stream left past the
    // record: the one read there before, or the one `read` reads now, kept for the next device.
    // Null when the stream is not the pool's (nothing read then).
    const AttributeBase* take(ModelStream& stream, const Reader& read);

    // The class structure whose record starts at the stream's read position, the stream left past
    // the record: the one read there before, attached to the object as the class registry attaches
    // a structure it knows, or the one `read` reads now, kept for the next device. Null when the
    // stream is not the pool's (nothing read then).
    std::shared_ptr<ModelObjectStructure> takeStructure(ModelStream& stream, ModelObject* object,
                                                        const StructureReader& read);

    // The parameter whose record starts at the stream's read position, the stream left past the
    // record, for an object of this structure: a copy of the one read there before for the same
    // structure, or the one `read` reads now, a copy of which stays for the next device (taken
    // before anyone changes it). Null when the stream is not the pool's (nothing read then).
    // `namePosition` is set to a place the caller may keep where the parameter's name went among its
    // object's names, for the next device; null when nothing is kept for the record.
    std::unique_ptr<ParameterBase> takeParameter(ModelStream& stream,
                                                 const std::shared_ptr<ModelObjectStructureBase>& structure,
                                                 const ParameterReader& read, std::size_t*& namePosition);

    // Where the stream's next record starts, to name the object read from there; null when the
    // stream is not the pool's.
    const unsigned char* recordAt(const ModelStream& stream) const;
    // The member names kept for the object whose record starts there; null when none are.
    std::shared_ptr<const Names> findNames(const unsigned char* record);
    // Keeps these names for the object whose record starts there. Null for a null record.
    std::shared_ptr<const Names> keepNames(const unsigned char* record, Names&& names);

    // The attribute table kept for the object whose record starts there (every entry one of the
    // pool's attributes); null when none is.
    std::shared_ptr<const AttributeTable::Map> findAttributeTable(const unsigned char* record);
    // Keeps the table for the object whose record starts there. Nothing for a null record or table.
    void keepAttributeTable(const unsigned char* record, std::shared_ptr<const AttributeTable::Map> table);

    std::size_t attributeCount() const { return attributes.size(); }
    std::size_t attributeTableCount() const { return attributeTables.size(); }
    std::size_t nameCount() const { return objectNames.size(); }
    std::size_t structureCount() const { return structures.size(); }
    std::size_t parameterCount() const { return parameters.size(); }

private:
    struct Attribute {
        std::unique_ptr<AttributeBase> attribute;
        std::uint32_t length = 0;
    };

    const ModelStream* stream;
    // The stream's bytes when the pool was made: a stream written to since is no longer the pool's.
    const unsigned char* begin = nullptr;
    std::uint32_t total = 0;
    RecordSequence<Attribute> attributes;
    RecordSequence<std::shared_ptr<const Names>> objectNames;
    RecordSequence<std::shared_ptr<const AttributeTable::Map>> attributeTables;
    struct Structure {
        std::shared_ptr<ModelObjectStructure> structure;
        std::uint32_t length = 0;
        std::uint32_t version = 0;
    };
    RecordSequence<Structure> structures;
    struct Prototype {
        std::unique_ptr<ParameterBase> parameter;
        // Whose definitions the parameter names; held, so that no other takes its address.
        std::shared_ptr<ModelObjectStructureBase> structure;
        std::uint32_t length = 0;
        std::uint32_t version = 0;
        std::size_t namePosition = static_cast<std::size_t>(-1);
    };
    RecordSequence<Prototype> parameters;
};

} // namespace Veyra
