#pragma once

#include "VenueDataModel/ParameterContainers/paramcontainer.h"

#include <optional>
#include <unordered_map>

// A venue choice among named entries: the index is read and written in the number format, the
// name in the string format; other formats are refused on write. Indices are clamped to the
// names. Owned by its node; threads as ParamContainer.
class EnumContainer : public ParamContainer {
public:
    // A default outside the names is clamped, with a warning.
    EnumContainer(std::string path, std::vector<std::string> names, int32_t defaultIndex, std::string parentName,
                  std::string parentClassName);

    void SetValue(const std::string& value, int32_t format) override;
    std::string GetValue(int32_t format) const override;
    // The index moves by the steps, clamped to the names.
    void BumpValue(int32_t steps) override;
    void ResetToDefault() override;

    // Reads a decimal index as stoi does (leading blanks, a sign, trailing characters ignored) and
    // takes it clamped. False when no number starts the text or it is outside 32 bits. Does not
    // notify.
    bool SetNumeric(const std::string& text);

protected:
    QString ClassText() const override;
    QString DefaultText() const override;
    QString MinText() const override;
    QString MaxText() const override;
    QJsonArray EnumsArray() const override;

private:
    int32_t Clamp(int64_t index) const;

    int32_t value;
    int32_t maxIndex;
    int32_t minIndex = 0;
    int32_t defaultIndex;
    std::unordered_map<std::string, int32_t> indexByName;
    std::vector<std::string> names;
};

// The number a text starts with, read as stoi reads it; nothing when none does or it is outside
// 32 bits. Any thread.
std::optional<int32_t> ReadLeadingInt32(const std::string& text);
