#pragma once

#include "VenueDataModel/ParameterContainers/paramcontainer.h"

#include <optional>

// A venue number: no range, never rounded to its step; reads as "%f" text in every format.
// Owned by its node; threads as ParamContainer.
class NumericContainer : public ParamContainer {
public:
    NumericContainer(std::string path, double step, double defaultValue, std::string parentName,
                     std::string parentClassName);

    // The text is read as strtod reads it in the C locale ("12abc" gives 12); a text with no
    // leading number, out of a double's range, or not finite ("inf", "nan") is malformed.
    void SetValue(const std::string& value, int32_t format) override;
    std::string GetValue(int32_t format) const override;
    // value + steps x step; a step of 0 leaves the value.
    void BumpValue(int32_t steps) override;
    void ResetToDefault() override;

    // The number a text starts with, as SetValue reads it; nothing when it is malformed.
    static std::optional<double> ReadNumber(const std::string& text);

protected:
    QString ClassText() const override;
    QString DefaultText() const override;
    QString StepText() const override;

private:
    double value;
    double step;
    double defaultValue;
};
