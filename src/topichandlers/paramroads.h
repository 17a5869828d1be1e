#pragma once

#include <QString>

#include <functional>
#include <string>

class IModelInterface;
class IParameterSource;
class ParameterSourceRegistry;

// The two roads of a device id on the "PARAMETER" topic: an id with a registered parameter source
// (the venue model, the action groups) goes to that source, any other id to the model client.
// Owned by the parameter handler and lent to its command sets. Threads: the message-processing
// thread; the registry is filled at start-up, the model looked up at every use.
class ParamRoads {
public:
    // `model` answers the model client of the moment, or null while there is none.
    ParamRoads(ParameterSourceRegistry& sources, std::function<IModelInterface*()> model);

    // True when a parameter source other than the logging one serves the device id.
    bool HasParameterSource(const QString& guid) const;
    // The source of the id; the logging source for an id without one.
    IParameterSource& Source(const std::string& guid) const;
    ParameterSourceRegistry& Sources() const { return sources; }
    // Throws std::runtime_error("no model client") while there is none.
    IModelInterface& Model() const;
    // The model client of the moment, or null.
    IModelInterface* CurrentModel() const { return model ? model() : nullptr; }

private:
    ParameterSourceRegistry& sources;
    std::function<IModelInterface*()> model;
};
