#pragma once

class QDialog;
class QWidget;

// Where the agent's questions, message boxes, dialogs and popups stand among its windows. The
// confirm popup is kept above every other window; a window that shows while such a window
// stands joins it in that layer, so the window manager cannot map it underneath. Every window
// shown here is raised once mapped: it comes above every window of the agent that is showing.
namespace Stacking {

// The owner of a question shown now: the modal dialog in front when there is one (the question
// then belongs to what the operator is working in), else `fallback`.
[[nodiscard]] QWidget* ownerFor(QWidget* fallback);

// Shows the hidden top-level `window` without a modal loop, above every window of the agent.
// With `activate` it also takes the focus; without, it leaves the focus where the operator is.
void showAbove(QWidget& window, bool activate);

// Runs `dialog` modal, above every window of the agent; its result.
int execAbove(QDialog& dialog);

} // namespace Stacking
