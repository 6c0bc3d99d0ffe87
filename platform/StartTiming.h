// StartTiming: the moments of a window's first showing that start-up steps wait for.
#pragma once

#include <functional>

class QWidget;

namespace tarvik {

// Runs action once, soon after widget's first paint has reached the screen (the backing store
// flushed): for steps that must not hold up what the user sees first.
void AfterFirstPaint(QWidget *widget, std::function<void()> action);

} // namespace tarvik
