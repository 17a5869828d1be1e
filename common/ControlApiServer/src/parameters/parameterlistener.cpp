#include "parameters/parameterlistener.h"

#include <QUuid>

namespace {

QString NewListenerId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

ParameterListener::ParameterListener(ParameterIdentifier identifier)
    : identifier(std::move(identifier)),
      listenerId(NewListenerId())
{}

ParameterListener::~ParameterListener() = default;

ParameterAttributeListener::ParameterAttributeListener(QString deviceId, QString deviceGuid, QString path,
                                                       QString attributeKey)
    : deviceId(std::move(deviceId)),
      deviceGuid(std::move(deviceGuid)),
      path(std::move(path)),
      listenerId(NewListenerId()),
      attributeKey(std::move(attributeKey))
{}

ParameterAttributeListener::~ParameterAttributeListener() = default;
