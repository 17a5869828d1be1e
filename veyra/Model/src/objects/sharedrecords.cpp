/*
 * Lets the devices read from one stream share what its records hold, keyed by each record's
 * position in the stream's bytes. Each take method checks through recordAt that the stream is the
 * pool's, then either skips a known record by its kept length or runs the given reader and keeps
 * the result. Attributes and structures are handed out shared, parameters as copies of a
 * prototype. Names and attribute tables are built by the caller, which looks them up and enters
 * them with the find and keep pairs.
 */
#include "objects/sharedrecords.h"

#include "definitions/modelobjectstructure.h"
#include "parameters/attributebase.h"
#include "parameters/parameterbase.h"
#include "values/modelstream.h"

namespace Veyra {

SharedRecords::SharedRecords(const ModelStream& stream) : stream(&stream)
{
    begin = stream.unreadBytes(total);
}

SharedRecords::~SharedRecords() = default;

namespace {

// What is left of the stream to read: a record's length is this before its read less this after.
std::uint32_t unreadLength(const ModelStream& from)
{
    std::uint32_t left = 0;
    from.unreadBytes(left);
    return left;
}

} // namespace

const unsigned char* SharedRecords::recordAt(const ModelStream& from) const
{
    if (&from != stream)
        return nullptr;
    std::uint32_t left = 0;
    const unsigned char* at = from.unreadBytes(left);
    // Position and remaining length must add up to the same end as at construction: with total 100
    // and 60 left, only begin + 40 passes.
    if (!at || !begin || at < begin || at + left != begin + total)
        return nullptr;
    return at;
}

const AttributeBase* SharedRecords::take(ModelStream& from, const Reader& read)
{
    const unsigned char* at = recordAt(from);
    // Null here means that read was not called and the stream has not moved, so the caller still
    // has the record to read.
    if (!at)
        return nullptr;
    const std::uint32_t before = unreadLength(from);
    if (const Attribute* found = attributes.find(at); found && found->length <= before) {
        from.skip(found->length);
        return found->attribute.get();
    }
    std::unique_ptr<AttributeBase> attribute = read();
    const std::uint32_t after = unreadLength(from);
    // Entered only after read has returned, so a read that throws leaves no half-filled entry
    // behind.
    Attribute& kept = attributes.keep(at);
    kept.attribute = std::move(attribute);
    kept.length = before - after;
    return kept.attribute.get();
}

std::shared_ptr<ModelObjectStructure> SharedRecords::takeStructure(ModelStream& from, ModelObject* object,
                                                                   const StructureReader& read)
{
    const unsigned char* at = recordAt(from);
    if (!at)
        return nullptr;
    // A structure kept under one version is not reused under another: the record is then read
    // again and replaces the entry.
    const auto version = static_cast<std::uint32_t>(from.property(0));
    const std::uint32_t before = unreadLength(from);
    // Known by where it lies, not by comparing its bytes with every structure of its class.
    if (const Structure* found = structures.find(at); found && found->version == version && found->length <= before) {
        from.skip(found->length);
        // The reader does not run on this path, so the object is attached to the shared structure
        // here.
        found->structure->attachRead(object, version);
        return found->structure;
    }
    std::shared_ptr<ModelObjectStructure> structure = read();
    const std::uint32_t after = unreadLength(from);
    // A null structure is not kept, so the next device reads the record again. With 500 bytes left
    // before and 420 after, the kept length is 80.
    if (structure && after <= before)
        structures.keep(at) = Structure{structure, before - after, version};
    return structure;
}

std::unique_ptr<ParameterBase> SharedRecords::takeParameter(ModelStream& from,
                                                            const std::shared_ptr<ModelObjectStructureBase>& structure,
                                                            const ParameterReader& read, std::size_t*& namePosition)
{
    // Stays null unless an entry is matched or kept below, so the caller must test it before use.
    namePosition = nullptr;
    const unsigned char* at = recordAt(from);
    if (!at)
        return nullptr;
    const auto version = static_cast<std::uint32_t>(from.property(0));
    const std::uint32_t before = unreadLength(from);
    if (Prototype* found = parameters.find(at)) {
        Prototype& kept = *found;
        // Structures are compared as pointers, not by content. The entry's own shared_ptr keeps
        // its structure alive, so no other structure can come to lie at that address and match by
        // chance.
        if (kept.structure == structure && kept.version == version && kept.length <= before) {
            from.skip(kept.length);
            namePosition = &kept.namePosition;
            return kept.parameter->copyRecord();
        }
    }
    std::unique_ptr<ParameterBase> parameter = read();
    const std::uint32_t after = unreadLength(from);
    // Only a record read for a structure that stays the same object: another one may give the
    // same key to another definition.
    if (parameter && structure && after <= before) {
        Prototype& kept = parameters.keep(at);
        // The pool keeps a copy, and the caller becomes the owner of the parameter just read.
        kept = Prototype{parameter->copyRecord(), structure, before - after, version};
        namePosition = &kept.namePosition;
    }
    return parameter;
}

std::shared_ptr<const SharedRecords::Names> SharedRecords::findNames(const unsigned char* record)
{
    const std::shared_ptr<const Names>* found = objectNames.find(record);
    // The caller gets a shared_ptr of its own, so the names stay alive for it even if keepNames
    // later replaces the entry.
    return found ? *found : nullptr;
}

std::shared_ptr<const SharedRecords::Names> SharedRecords::keepNames(const unsigned char* record, Names&& names)
{
    if (!record)
        return nullptr;
    auto kept = std::make_shared<const Names>(std::move(names));
    objectNames.keep(record) = kept;
    return kept;
}

std::shared_ptr<const AttributeTable::Map> SharedRecords::findAttributeTable(const unsigned char* record)
{
    const std::shared_ptr<const AttributeTable::Map>* found = attributeTables.find(record);
    return found ? *found : nullptr;
}

void SharedRecords::keepAttributeTable(const unsigned char* record, std::shared_ptr<const AttributeTable::Map> table)
{
    // A null record or table is ignored, and an entry already there stays as it was.
    if (record && table)
        attributeTables.keep(record) = std::move(table);
}

} // namespace Veyra
