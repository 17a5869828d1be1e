#pragma once

#include "laws/controllawstringformat.h"
#include "laws/unitsformatter.h"
#include "values/anyvalue.h"
#include "values/veyraexception.h"

#include <cstdint>
#include <list>
#include <string>

namespace Veyra {

// A special value at one end of a law's range (a gain's "-inf"), shown and recognised by
// its name. Held by value inside ControlLaw<T>; kind 0 means not in use.
class OutValueBase {
public:
    OutValueBase() = default;
    OutValueBase(std::uint8_t kind, std::string name) : kind(kind), name(std::move(name)) {}
    OutValueBase(const OutValueBase&) = default;
    OutValueBase& operator=(const OutValueBase&) = default;
    virtual ~OutValueBase() = default;

    bool inUse() const { return kind != 0; }

    std::uint8_t kind = 0;
    std::string name;
};

// Value text that a control law cannot read: thrown by valueFromStringChecked, for text from
// outside (a user, a request). Thrown by value on the caller's thread.
class BadValueTextException : public VeyraException {
public:
    explicit BadValueTextException(const std::string& text)
        : VeyraException(PlainText{}, "Value text not readable: \"" + text + "\"")
    {}
};

// The type-free face of a control law: units, preset values, value labels, linear scale and
// the law's own text format. Owned by the ControlLawTable, shared read-only by every
// parameter of its class; the model's thread only.
class ControlLawBase {
public:
    explicit ControlLawBase(const UnitsFormatter& units) : units(units) {}
    ControlLawBase(const ControlLawBase&) = delete;
    ControlLawBase& operator=(const ControlLawBase&) = delete;
    virtual ~ControlLawBase() = default;

    virtual int getType() const = 0;
    virtual AnyValue valueFromString(const std::string& text) const = 0;
    virtual double valueToLinear(const AnyValue& value) const = 0;
    virtual AnyValue valueFromLinear(double linear) const = 0;
    virtual std::list<AnyValue>& getValues() { return values; }
    virtual std::list<std::string>& getValueLabels() { return valueLabels; }
    virtual void setLinearRange(double atMin, double atMax) = 0;
    virtual void addValueFromString(const std::string& text) = 0;
    virtual const OutValueBase& getMinOut() const = 0;
    virtual const OutValueBase& getMaxOut() const = 0;
    virtual AnyValue getDefaultStep() const = 0;
    virtual AnyValue getMinValue() const = 0;
    virtual AnyValue getMaxValue() const = 0;
    virtual const UnitsFormatter& getUnitsFormatter() const { return units; }
    // Whether valueFromString reads the whole text as meant, rather than falling back to
    // a leading number or zero; the basis of valueFromStringChecked.
    virtual bool acceptsText(const std::string& text) const = 0;

    const std::list<AnyValue>& getValues() const { return values; }
    const std::list<std::string>& getValueLabels() const { return valueLabels; }
    bool hasValueLabels() const { return labelsInUse; }

    // valueFromString for text from outside (a user, a request): BadValueTextException
    // instead of the lenient fallbacks.
    AnyValue valueFromStringChecked(const std::string& text) const;

    void appendValues(const std::list<AnyValue>& more) { values.insert(values.end(), more.begin(), more.end()); }
    void addValueLabel(const std::string& label)
    {
        valueLabels.push_back(label);
        labelsInUse = true;
    }
    std::uint8_t getMinOutKind() const { return getMinOut().kind; }
    std::uint8_t getMaxOutKind() const { return getMaxOut().kind; }

    ControlLawStringFormat& getFormat() { return format; }
    const ControlLawStringFormat& getFormat() const { return format; }
    double getScale() const { return scale; }
    double getOffset() const { return offset; }
    double getLinearMin() const { return linearMin; }
    double getLinearMax() const { return linearMax; }

protected:
    UnitsFormatter units;
    std::list<AnyValue> values;
    bool labelsInUse = false;
    std::list<std::string> valueLabels;
    double scale = 1.0;
    double offset = 0.0;
    double linearMin = 0.0;
    double linearMax = 0.0;
    ControlLawStringFormat format;
};

} // namespace Veyra
