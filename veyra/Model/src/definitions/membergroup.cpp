/*
 * Expands conditional and repeated members into a target structure, and maps between expanded
 * parameter ids or names and the instance they belong to. A group's build settles the instance
 * count, prepares a private copy of the naming info, then builds the children once per instance
 * with freshly computed offsets. The two reverse searches undo that arithmetic and rely on the
 * count the last build, setter or stream left behind. The instance in progress is kept in the
 * group itself, where scripts read it by the group's name, so builds and searches must not
 * overlap.
 */
#include "definitions/membergroup.h"

#include "definitions/memberinfo.h"
#include "definitions/memberscripts.h"
#include "values/veyraexception.h"

#include <charconv>
#include <cstdio>

namespace Veyra {

void StartDelta::writeToStream(ModelStream& stream) const
{
    stream.writeUInt(start);
    stream.writeUInt(step);
}

void StartDelta::readFromStream(ModelStream& stream)
{
    start = stream.readUInt();
    step = stream.readUInt();
}

void IfDefinition::build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute)
{
    if (!mayBuild(target, recompute))
        return;
    // The children write into a copy, so the caller's naming info is unchanged for the siblings
    // that follow.
    MemberInfo inner(info);
    buildChildren(target, offsets, inner, true);
}

MemberGroup::MemberGroup(LibContext* context) : StructureMember(context) {}

MemberGroup::MemberGroup(LibContext* context, std::uint32_t category, std::int32_t groupId, const std::string& name,
                         const std::string& numberScript, const std::string& enumerationScript,
                         const StartDelta& parameterIdStep, const StartDelta& deviceAbstractionIdStep,
                         const StartDelta& xStep, const StartDelta& yStep)
    : StructureMember(context),
      category(category),
      groupId(groupId),
      name(name),
      parameterIdStep(parameterIdStep),
      deviceAbstractionIdStep(deviceAbstractionIdStep),
      xStep(xStep),
      yStep(yStep),
      numberScript(numberScript),
      enumerationScript(enumerationScript)
{}

AnyValue MemberGroup::getVariable(const std::string& variable)
{
    if (variable != name)
        return StructureMember::getVariable(variable);
    // The sum is made in 32 bits before it becomes a double: start number 1 and instance 2 read as
    // 3.0.
    return AnyValue(static_cast<double>(static_cast<std::uint32_t>(startNumber + currentIndex)));
}

bool MemberGroup::hasVariable(const std::string& variable)
{
    return variable == name;
}

const char* MemberGroup::defaultSlotNames(std::uint32_t count)
{
    // The count is the position in the table. The entries for 0 and 1 are a lone comma, not an
    // empty text: the names list then counts as present but its first item is empty, so a single
    // slot adds nothing to a name instead of falling back to prefix and number.
    static const char* const names[] = {
        ",",
        ",",
        "L,R",
        "L,R,Sub",
        "Front L,Front R,Back L,Back R",
        "Front L,Front R,Back L,Back R,Sub",
        "Front L,Front R,Center,Back L,Back R,Sub",
        "Front L,Front R,Front Center,Back L,Back R,Back Center,Sub",
        "Front L,Front R,Front Center,Side L,Side R,Back L,Back R,Sub",
    };
    return count <= 8 ? names[count] : nullptr;
}

std::string MemberGroup::selectEnumeration(const std::string& enumerations, std::uint32_t count)
{
    if (count == 0)
        return std::string();
    std::size_t begin = 0;
    // For "Main|L,R|L,C,R" and count 2, the first pass moves begin behind "Main|" and the second
    // returns "L,R"; count 5 runs out of separators and returns "L,C,R".
    for (std::uint32_t segment = 1;; ++segment) {
        const std::size_t end = enumerations.find('|', begin);
        if (segment == count || end == std::string::npos)
            return enumerations.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        begin = end + 1;
    }
}

void MemberGroup::build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute)
{
    if (!mayBuild(target, recompute))
        return;
    if (!numberScript.empty()) {
        // A negative count means no instances, not four billion of them.
        const double number = evaluateDouble(numberScript, 0.0);
        // The comparison is also false for NaN, which therefore gives 0 instances. Without a
        // script the count set or read earlier stands.
        count = number > 0.0 ? scriptNumberToUInt32(number) : 0;
    }
    if (count > MaxInstances) {
        std::fprintf(stderr, "Member group %s: %u instances are more than the %u allowed; none is built\n",
                     name.c_str(), count, MaxInstances);
        return;
    }

    // The group's category number doubles as the naming category in MemberInfo. Prefix, space,
    // delimiter and names must all be in place before the loop calls setIndex, which composes the
    // instance's text from them.
    const int naming = static_cast<int>(category);
    MemberInfo inner(info);
    inner.setPrefix(naming, name);
    inner.setSpace(naming, space);
    inner.setDelimiter(naming, delimiter);

    if (!enumerationScript.empty()) {
        evaluateString(enumerationScript, enumerations);
        enumerationsSet = true;
    }
    if (enumerationsSet) {
        // Needs the final count, because the count picks the alternative.
        inner.setNames(naming, selectEnumeration(enumerations, count));
    } else if (category == PerSlot) {
        if (const char* names = defaultSlotNames(count))
            inner.setNames(naming, names);
    }

    for (std::uint32_t i = 0; i < count; ++i) {
        currentIndex = i;
        inner.setIndex(naming, i, startNumber);
        for (auto& child : getChildren()) {
            // The offsets are not reset between instances: a value set by a child in instance 0
            // still holds when instance 1 starts.
            child->applyExpandInfo(offsets);
            ExpandOffsets childOffsets;
            const StartDelta* steps[] = {&parameterIdStep, &deviceAbstractionIdStep, &xStep, &yStep};
            // The step order fixes what each slot means: parameter id, device-abstraction id, x,
            // y. With start 10, step 4 and a passed offset of 100, instance 2 gets 2 * 4 + 10 +
            // 100 = 118.
            for (std::size_t slot = 0; slot < ExpandOffsets::Count; ++slot)
                childOffsets[slot] = i * steps[slot]->step + steps[slot]->start + offsets[slot];
            try {
                child->build(target, childOffsets, inner, true);
            } catch (VeyraException& error) {
                // Each enclosing group adds its own child's alias while the error travels
                // outwards, so the context runs from the innermost member to the outermost.
                error.addContext(child->getAlias());
                throw;
            }
        }
    }
    // After the loop the group's name reads as start number plus count, for example 5 after four
    // instances starting at 1.
    currentIndex = count;
}

bool MemberGroup::describeParameter(std::uint16_t id, MemberInfo& info)
{
    // Reverses the id arithmetic of build: with start 100 and step 10, id 123 leaves 23, so
    // instance 2 and child id 3. An id below the start wraps to a huge offset; 99 gives instance
    // 429496729, which the count check rejects.
    const std::uint32_t offset = static_cast<std::uint32_t>(id) - parameterIdStep.start;
    std::uint32_t instance = 0;
    std::uint32_t rest = 0;
    if (parameterIdStep.step == 0) {
        // Every instance would share the ids: only the start id names one, and no division.
        if (offset != 0)
            return false;
    } else {
        instance = offset / parameterIdStep.step;
        rest = offset % parameterIdStep.step;
    }
    // Set before the children are asked, so the group's variable reads as this instance during
    // their search.
    currentIndex = instance;
    if (instance >= count)
        return false;
    bool found = false;
    for (auto& child : getChildren())
        if (child->describeParameter(static_cast<std::uint16_t>(rest), info)) {
            found = true;
            break;
        }
    if (!found)
        return false;
    const int naming = static_cast<int>(category);
    // Written only after a child has accepted the id, so a failed search leaves this group's
    // category in info alone. The prefix goes first because setIndex builds the text from it.
    info.setPrefix(naming, name);
    info.setIndex(naming, instance, 1);
    return true;
}

bool MemberGroup::resolveParameterId(const std::string& fullName, std::int32_t& id)
{
    const std::size_t found = fullName.find(name);
    if (found == std::string::npos)
        return false;
    // One character behind the name is skipped, whichever it is. For "Chan_3" and the name "Chan"
    // the digits start at 5, and parsing stops at the first character that is not a digit.
    const std::size_t digits = found + name.size() + 1;
    if (digits >= fullName.size())
        return false;
    std::uint32_t number = 0;
    const char* first = fullName.data() + digits;
    const char* last = fullName.data() + fullName.size();
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end == first)
        return false;
    // A number below the start number wraps and fails the count check.
    const std::uint32_t instance = number - startNumber;
    if (instance >= count)
        return false;
    for (auto& child : getChildren())
        if (child->resolveParameterId(fullName, id)) {
            // The child answers with an id relative to its instance. Child id 7 in instance 2,
            // with step 10 and start 100, becomes 7 + 20 + 100 = 127.
            id = static_cast<std::int32_t>(static_cast<std::uint32_t>(id) + instance * parameterIdStep.step +
                                           parameterIdStep.start);
            return true;
        }
    return false;
}

void MemberGroup::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeUInt(category);
    stream.writeUInt(static_cast<std::uint32_t>(groupId));
    stream.writeString(name);
    parameterIdStep.writeToStream(stream);
    deviceAbstractionIdStep.writeToStream(stream);
    xStep.writeToStream(stream);
    yStep.writeToStream(stream);
    // The count and enumerations are saved next to their scripts, so a reader has the last results
    // before it evaluates anything.
    stream.writeUInt(count);
    stream.writeString(numberScript);
    stream.writeString(enumerationScript);
    stream.writeString(enumerations);
    stream.writeBool(enumerationsSet);
    stream.writeUInt(startNumber);
    stream.writeString(space);
    stream.writeString(delimiter);
}

void MemberGroup::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    category = stream.readUInt();
    groupId = static_cast<std::int32_t>(stream.readUInt());
    stream.readString(name);
    parameterIdStep.readFromStream(stream);
    deviceAbstractionIdStep.readFromStream(stream);
    xStep.readFromStream(stream);
    yStep.readFromStream(stream);
    count = stream.readUInt();
    stream.readString(numberScript);
    stream.readString(enumerationScript);
    stream.readString(enumerations);
    enumerationsSet = stream.readBool();
    startNumber = stream.readUInt();
    // Older records end before these two texts; reading them anyway would consume the data that
    // follows. The members then keep the values they had.
    if (stream.property(0) > 1) {
        stream.readString(space);
        stream.readString(delimiter);
    }
}

} // namespace Veyra
