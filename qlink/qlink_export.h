#pragma once
// Marks what the shared library exports; everything else is hidden.

#if defined(__GNUC__)
#define QLINK_API __attribute__((visibility("default")))
#else
#define QLINK_API
#endif
