// What the checks share when they host the module through a Session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/core/session.h"
#include "hostsim/validate/expected_frame.h"

namespace hostsim {
class Instance;
}

namespace hostsim::validate {

class Context;

// A session of the module set up afresh, the host libraries as a new session
// finds them. Throws Error (Module) when set-up fails.
std::unique_ptr<Session> FreshSession(Context& context, uint32_t appId = vk::kAppIdHlDn,
                                      const std::string& catalogue = {});

// Tears a session down; what the module left behind becomes a problem.
void GiveBack(Session& session, std::vector<std::string>& problems);

// Holds a Session frame (whose output the host cleared to zero before the
// render) against the documented frame of that kind. "" when they agree.
std::string CheckFrame(const Frame& frame, FrameKind kind, const MatteWorld* matte, int32_t method, int32_t reverse);

// Sends a command without a handler with every record the host has and
// says what it touched: it must answer 0, call nothing, change nothing.
std::vector<std::string> CheckNoHandler(Instance& instance, int32_t command);

// Sends one arbitrary-data request as given: each of the first two operands
// is a pointer, or with its IsBits flag the bits beside it.
int32_t SendArbRequest(Instance& instance, int32_t selector, uint64_t refcon, void* a, void* b, void* c,
                       uint64_t bitsA, uint64_t bitsB, bool aIsBits, bool bIsBits);

// Joins problems into one line.
std::string Joined(const std::vector<std::string>& problems);

}  // namespace hostsim::validate
