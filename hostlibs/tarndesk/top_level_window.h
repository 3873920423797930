// The application's top-level windows, and how to find the main one.
#pragma once

#include <cstdint>

#include "hostlibs/tarndesk/tarndesk_api.h"
#include "hostlibs/tarnview/ui_node.h"

namespace tarndesk::workspace {

// The frame a window is drawn in. It comes first among a window's bases, so a
// window's UI_Node does not sit at the window's own address.
class TARNDESK_API WindowFrame {
public:
    WindowFrame();
    virtual ~WindowFrame();
    WindowFrame(const WindowFrame&) = delete;
    WindowFrame& operator=(const WindowFrame&) = delete;

    int32_t frameId = 0;
};

class TARNDESK_API TopLevelWindow : public WindowFrame, public tarnview::ui::UI_Node {
public:
    TopLevelWindow();
    ~TopLevelWindow() override;
    const char* NodeKind() const override;
};

class TARNDESK_API WorkspaceUtils {
public:
    // The application's main window, or null when there is none.
    static TopLevelWindow* FindMainTopLevelWindow();
};

}  // namespace tarndesk::workspace
