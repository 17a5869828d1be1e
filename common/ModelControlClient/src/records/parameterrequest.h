#pragma once

// The value-list entry is the control API's model-interface record, which the model client serves.
#include "modelcontract/interfaces/parameterrequest.h"
