#include "scripthost/scripthost.h"

#include "scripthost/scriptvm.h"

#include <mutex>

namespace {
std::mutex g_factoryLock;
ScriptHostFactory g_factory;
} // namespace

void SetScriptHostFactory(ScriptHostFactory factory)
{
    std::lock_guard<std::mutex> guard(g_factoryLock);
    g_factory = std::move(factory);
}

std::shared_ptr<IScriptHost> MakeScriptHost()
{
    ScriptHostFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_factoryLock);
        factory = g_factory;
    }
    if (factory)
        return factory();
    return std::make_shared<ScriptVM>();
}
