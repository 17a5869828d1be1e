/*
 * Default bodies for the preset operations, for a facade that does not override them: they ignore
 * their arguments, the operations that would change a preset report false, and the list returns
 * nullopt, which a caller can tell from an empty list.
 */
#include "interfaces/imodelinterface.h"

bool IModelInterface::PresetNew(const std::string&, const std::string&, int32_t, const std::string&)
{
    return false;
}

bool IModelInterface::PresetDelete(const std::string&, const std::string&, int32_t, const std::string&)
{
    return false;
}

bool IModelInterface::PresetRecall(const std::string&, const std::string&, int32_t, const std::string&)
{
    return false;
}

bool IModelInterface::PresetUpdate(const std::string&, const std::string&, int32_t, const std::string&)
{
    return false;
}

bool IModelInterface::PresetRename(const std::string&, const std::string&, const std::string&, int32_t,
                                   const std::string&)
{
    return false;
}

std::optional<std::vector<PresetRecord>> IModelInterface::PresetList(const std::string&, int32_t)
{
    return std::nullopt;
}
