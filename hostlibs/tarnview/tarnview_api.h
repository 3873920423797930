// Export marking of the tarnview library.
#pragma once

#if defined(_WIN32)
#if defined(TARNVIEW_BUILDING)
#define TARNVIEW_API __declspec(dllexport)
#else
#define TARNVIEW_API __declspec(dllimport)
#endif
#else
#define TARNVIEW_API __attribute__((visibility("default")))
#endif
