// StartTiming: the moments of a window's first showing that start-up steps wait for.
#include "StartTiming.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace tarvik {

void AfterFirstPaint(QWidget *widget, std::function<void()> action)
{
    class Watch : public QObject {
    public:
        Watch(QWidget *watched, std::function<void()> then)
            : QObject(watched)
            , m_then(std::move(then))
        {
            watched->installEventFilter(this);
        }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && !m_fired) {
                m_fired = true;
                watched->removeEventFilter(this);
                // After the paint the backing store is flushed: act once that is done.
                QTimer::singleShot(0, watched, [then = m_then] { then(); });
                deleteLater();
            }
            return false;
        }

    private:
        std::function<void()> m_then;
        bool m_fired = false;
    };
    new Watch(widget, std::move(action));
}

} // namespace tarvik
