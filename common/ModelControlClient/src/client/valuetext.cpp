#include "client/valuetext.h"

#include "modelcontract/formats/valueformats.h"

#include "veyra/definitions/modelconstants.h"
#include "veyra/parameters/parameterbase.h"
#include "veyra/values/anyvalue.h"
#include "veyra/values/modeladdress.h"
#include "veyra/values/stringformat.h"

#include <charconv>
#include <system_error>

namespace Veyra {

std::string PercentFText(double number)
{
    // The text of "%f" (six decimals), as to_chars with that precision writes it, without the
    // format parsing and the locale of printf.
    char text[400]; // "%f" of the largest double has 316 characters
    const auto written = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, 6);
    if (written.ec != std::errc())
        return {};
    return std::string(text, written.ptr);
}

std::string ValueText(const AnyValue& value)
{
    return value.toString(StringFormat(6, StringFormat::TrimZeros, 0));
}

bool FormatParameterValue(ParameterBase& parameter, std::uint32_t formatCode, std::string& text)
{
    switch (formatCode) {
    case ValueFormat::Number:
        text = PercentFText(parameter.getNumeric(internalCaller, true, false));
        return true;
    case ValueFormat::Norm:
        text = PercentFText(parameter.getNormalised(internalCaller, true, false));
        return true;
    case ValueFormat::String:
        text = parameter.getText(internalCaller, defaultTextFormat(), true, false);
        return true;
    case ValueFormat::Variant:
        text = ValueText(parameter.getAnyValue(internalCaller, true, false));
        return true;
    default:
        return false;
    }
}

} // namespace Veyra
