/*
 * Keeps a single main window, built on first use, and an atomic flag that decides whether lookups
 * return it or null. Clearing the flag only hides the window; setting it again brings back the
 * same object at the same address.
 */
#include "hostlibs/tarndesk/top_level_window.h"

#include <atomic>

#include "hostlibs/control/workspace_control.h"

namespace tarndesk {
namespace {

std::atomic<bool> mainWindowPresent{true};

workspace::TopLevelWindow& MainWindow() {
    static workspace::TopLevelWindow window;
    return window;
}

}  // namespace

namespace workspace {

WindowFrame::WindowFrame() = default;
WindowFrame::~WindowFrame() = default;

TopLevelWindow::TopLevelWindow() { frameId = 1; }
TopLevelWindow::~TopLevelWindow() = default;
const char* TopLevelWindow::NodeKind() const { return "window"; }

TopLevelWindow* WorkspaceUtils::FindMainTopLevelWindow() {
    return mainWindowPresent ? &MainWindow() : nullptr;
}

}  // namespace workspace

namespace control {

void SetMainWindowPresent(bool present) { mainWindowPresent = present; }

const tarnview::ui::UI_Node* MainWindowNode() {
    workspace::TopLevelWindow* window = workspace::WorkspaceUtils::FindMainTopLevelWindow();
    // The implicit conversion to the second base shifts the address past WindowFrame, and it keeps
    // null as null.
    return window;
}

}  // namespace control
}  // namespace tarndesk
