#pragma once

#include "VenueDataModel/ParameterContainers/paramcontainer.h"

// A venue flag: true only for the exact text "true", in every format. Owned by its node; threads
// as ParamContainer.
class BoolContainer : public ParamContainer {
public:
    BoolContainer(std::string path, bool defaultValue, std::string parentName, std::string parentClassName);

    void SetValue(const std::string& value, int32_t format) override;
    std::string GetValue(int32_t format) const override;
    // Any step but 0 sets the flag (a negative one too).
    void BumpValue(int32_t steps) override;
    void ResetToDefault() override;

protected:
    QString ClassText() const override;
    QString DefaultText() const override;
    QString MinText() const override;
    QString MaxText() const override;

private:
    bool value;
    bool defaultValue;
};
