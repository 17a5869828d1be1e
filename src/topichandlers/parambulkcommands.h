#pragma once

#include "controlapi/messagehandler.h"

#include <QJsonObject>
#include <QString>

class ParamRoads;
class ParameterService;

// The bulk commands of the "PARAMETER" topic: SET_PARAMETERS, SET_PARAMETERS_BY_PATH and
// GET_PARAMETERS. Each parses its whole request before touching a device, splits the work between
// parameter sources and the model client, hands all model-client work of a request over in one
// call, and answers partial success with 206. Owned by the parameter handler; message-processing
// thread only, no state between requests.
class ParamBulkCommands {
public:
    // The source-side writes of a request go through `parameters` in one call.
    ParamBulkCommands(const ParamRoads& roads, ParameterService& parameters) : roads(roads), parameters(parameters) {}

    void SetParameters(HandlerResponse& response, const QJsonObject& data, const QString& cmd);
    void SetParametersByPath(HandlerResponse& response, const QJsonObject& data, const QString& cmd);
    void GetParameters(HandlerResponse& response, const QJsonObject& data, const QString& cmd);

private:
    const ParamRoads& roads;
    ParameterService& parameters;
};
