#pragma once

#include "definitions/structuremember.h"

#include <cstdint>
#include <string>

namespace Veyra {

// A "SetVariable" member: sets one expansion offset for the siblings after it, from a fixed
// value or an expression. Owned by its parent member; builds nothing itself.
class ExpandInfoMember : public StructureMember {
public:
    explicit ExpandInfoMember(LibContext* context);
    ExpandInfoMember(LibContext* context, std::uint32_t slot, const std::string& expression);

    // Evaluates the expression (when there is one) into the value, then sets the offset of
    // the slot; a slot outside 0-3 changes nothing.
    void applyExpandInfo(ExpandOffsets& offsets) override;
    std::uint32_t getKind() const override { return MemberKind::ExpandInfo; }
    // Member record, u32 value, u32 slot, string expression.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    std::uint32_t getValue() const { return value; }
    void setValue(std::uint32_t number) { value = number; }
    std::uint32_t getSlot() const { return slot; }
    const std::string& getExpression() const { return expression; }

private:
    std::uint32_t value = 0;
    std::uint32_t slot = 0;
    std::string expression;
};

} // namespace Veyra
