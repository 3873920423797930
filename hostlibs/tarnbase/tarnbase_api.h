// Export marking of the tarnbase library.
#pragma once

#if defined(_WIN32)
#if defined(TARNBASE_BUILDING)
#define TARNBASE_API __declspec(dllexport)
#else
#define TARNBASE_API __declspec(dllimport)
#endif
#else
#define TARNBASE_API __attribute__((visibility("default")))
#endif
