/*
 * Supplies the base node, whose kind reads "node" unless a subclass overrides it.
 */
#include "hostlibs/tarnview/ui_node.h"

namespace tarnview::ui {

UI_Node::UI_Node() = default;
UI_Node::~UI_Node() = default;
const char* UI_Node::NodeKind() const { return "node"; }

}  // namespace tarnview::ui
