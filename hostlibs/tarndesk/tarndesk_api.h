// Export marking of the tarndesk library.
#pragma once

#if defined(_WIN32)
#if defined(TARNDESK_BUILDING)
#define TARNDESK_API __declspec(dllexport)
#else
#define TARNDESK_API __declspec(dllimport)
#endif
#else
#define TARNDESK_API __attribute__((visibility("default")))
#endif
