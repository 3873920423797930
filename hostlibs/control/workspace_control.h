// Host-side control of the workspace (tarndesk): whether the application has
// a main window. It has one unless told otherwise.
#pragma once

#include "hostlibs/tarndesk/tarndesk_api.h"

namespace tarnview::ui {
class UI_Node;
}

namespace tarndesk::control {

TARNDESK_API void SetMainWindowPresent(bool present);
// The main window as its UI_Node, null when there is none.
TARNDESK_API const tarnview::ui::UI_Node* MainWindowNode();

}  // namespace tarndesk::control
