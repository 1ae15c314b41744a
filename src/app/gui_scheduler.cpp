/*
 * Turns each deferred call into a single-shot timer bound to context_.
 */
#include "gui_scheduler.h"

#include <QTimer>

namespace vidmorph {

void QtScheduler::CallLater(int milliseconds, std::function<void()> call) {
    QTimer::singleShot(milliseconds, &context_, std::move(call));
}

}  // namespace vidmorph
