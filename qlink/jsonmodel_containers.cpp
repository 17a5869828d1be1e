#include "jsonmodel.h"

namespace Quenta {

// Filled in once the value containers land in this branch.
void JsonModel::FillRecursively(ObjectParamContainer&) {}
void JsonModel::GetObjectsParameters(ObjectParamContainer&, bool) {}
void JsonModel::SetObjectsParameters(ObjectParamContainer&) {}

} // namespace Quenta
