#pragma once

#include "VenueDataModel/ParameterContainers/paramcontainer.h"

// A venue text kept verbatim, and the value of object, map and link nodes (their class text is
// "object", "map" or "link"). Owned by its node; threads as ParamContainer.
class StringContainer : public ParamContainer {
public:
    StringContainer(std::string path, std::string defaultValue, std::string parentName, std::string parentClassName,
                    std::string classText);

    void SetValue(const std::string& value, int32_t format) override;
    std::string GetValue(int32_t format) const override;
    // A text has no steps: a warning, and nobody is told.
    void BumpValue(int32_t steps) override;
    void ResetToDefault() override;

protected:
    QString ClassText() const override;
    QString DefaultText() const override;

private:
    std::string value;
    std::string defaultValue;
    std::string classText;
};
