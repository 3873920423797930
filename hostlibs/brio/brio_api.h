// Export marking of the Brio library.
#pragma once

#if defined(_WIN32)
#if defined(BRIO_BUILDING)
#define BRIO_API __declspec(dllexport)
#else
#define BRIO_API __declspec(dllimport)
#endif
#else
#define BRIO_API __attribute__((visibility("default")))
#endif
