#pragma once

#include "rules.h"

#include "controlapi/parameters/parameterlistener.h"

#include "modelcontract/interfaces/imodelinterface.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// How a text reads as a number: the longest numeric prefix after leading blanks, as std::stod.
enum class NumberParse { Ok, NoNumber, OutOfRange };
NumberParse ParseLeadingNumber(const QString& text, double& out);
// The same number, throwing as std::stod does: std::invalid_argument ("invalid stod argument") for a
// text without one, std::out_of_range ("stod argument out of range") past the double range.
double ConvertLeadingNumber(const QString& text);

// One bound device parameter of an action group: follows the parameter through the subscription
// engine, keeps the last value and tells its group. Device access goes through the model slot it
// is handed (the control API server's): whatever model the slot holds at the moment of the call.
class ActionGroupBinding : public ParameterListener {
public:
    ActionGroupBinding(std::unique_ptr<IModelInterface>& modelSlot, const ParameterIdentifier& identifier,
                       std::function<void()> groupNotifier);

    virtual double GetNumericValue() const = 0;
    virtual QString GetStringValue() const = 0;

    bool Bump(int32_t steps);
    bool SetValue(const QString& value);
    bool GetAttributeInfo(QJsonObject& attributeInfo) const;
    QString GetGuid() const { return identifier.deviceGuid; }
    QString GetPath() const { return identifier.path; }
    int64_t GetLastUpdateTime() const { return lastUpdate; }
    // The model the binding's slot holds now (null while there is none): where the rules acting on
    // the binding read and write its device.
    IModelInterface* GetModel() const { return model.get(); }

protected:
    // The device's value in that format; empty when the read fails. A text read is kept until the
    // binding hears its parameter again or writes it: a group of a thousand speakers reads every
    // binding at each tick it changed in, and every read of the model takes the lock the driver
    // thread writes the devices' values under.
    QString ReadDevice(const char* formatName) const;
    // The parameter changed: the last value's time, and nothing read before it is kept.
    void Touch();

    std::unique_ptr<IModelInterface>& model;
    int64_t lastUpdate = 0;
    std::function<void()> notifyGroup;

private:
    // What ReadDevice last read, in which format and from which model; empty when nothing is kept.
    mutable QString readText;
    mutable std::string readFormat;
    mutable const IModelInterface* readFrom = nullptr;
};

class StringActionGroupBinding : public ActionGroupBinding {
public:
    using ActionGroupBinding::ActionGroupBinding;
    void OnParameterChanged(const QString& path, const QString& value) override;
    // Reads the device as a number; throws std::invalid_argument or std::out_of_range when the
    // text is not one (an empty or unreadable text is 0).
    double GetNumericValue() const override;
    QString GetStringValue() const override { return value; }

private:
    QString value;
};

class NumericActionGroupBinding : public ActionGroupBinding {
public:
    using ActionGroupBinding::ActionGroupBinding;
    void OnParameterChanged(const QString& path, const QString& value) override { UpdateValue(path, value); }
    void UpdateValue(const QString& path, const QString& value);
    double GetNumericValue() const override { return value; }
    QString GetStringValue() const override;

private:
    double value = 0;
};
