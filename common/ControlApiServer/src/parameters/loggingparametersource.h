#pragma once

#include "parameters/iparametersource.h"

#include <QString>

// The registry's default source for device ids that no source serves: every operation logs
// "LPS* <name> <operation>" at debug level and refuses. One process-wide instance, "logging".
// Stateless apart from its name: any thread.
class LoggingParameterSource : public IParameterSource {
public:
    static LoggingParameterSource& GetInstance();
    explicit LoggingParameterSource(QString name);

    using IParameterSource::GetParameter;
    using IParameterSource::SetParameter;
    using IParameterSource::SubscribeParameter;
    using IParameterSource::UnsubscribeParameter;

    bool SetParameter(std::string deviceId, std::string path, int32_t format, std::string value) override;
    // Answers "0".
    std::string GetParameter(std::string deviceId, std::string path, int32_t format) override;
    bool SubscribeParameter(std::string deviceId, std::string path, int32_t format,
                            const ValueCallback& callback) override;
    bool UnsubscribeParameter(std::string deviceId, std::string path, int32_t format) override;
    bool BumpParameter(std::string deviceId, std::string path, int32_t steps) override;
    bool GetAttributeInfo(std::string deviceId, std::string path, QJsonObject& info) override;
    bool SubscribeAttributes(std::string deviceId, std::string path, const AttributeCallback& callback) override;
    bool UnsubscribeAttributes(std::string deviceId, std::string path) override;
    virtual ~LoggingParameterSource();

private:
    void log(const char* operation) const;

    QString name;
};
