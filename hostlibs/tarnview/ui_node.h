// A node of the host's UI tree; windows and dialogs hang off one another
// through it.
#pragma once

#include "hostlibs/tarnview/tarnview_api.h"

namespace tarnview::ui {

class TARNVIEW_API UI_Node {
public:
    UI_Node();
    virtual ~UI_Node();
    UI_Node(const UI_Node&) = delete;
    UI_Node& operator=(const UI_Node&) = delete;

    // A short name of what kind of node this is ("window", ...).
    virtual const char* NodeKind() const;
};

}  // namespace tarnview::ui
