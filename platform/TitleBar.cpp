// TitleBar: a close-only title bar of the program's own, and the outline of the window under it.
#include "TitleBar.h"

#include "WaylandHints.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace tarvik {

namespace {

// The window's own outline: a frameless window on a compositor that draws no shadows would melt
// into a window of the same colour behind it. Over every child, taking no input.
class Outline : public QWidget {
public:
    explicit Outline(QWidget *window)
        : QWidget(window)
    {
        setObjectName(QStringLiteral("TitleBarOutline"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

class Bar : public QWidget {
public:
    explicit Bar(QWidget *window)
        : QWidget(window)
        , m_window(window)
        , m_icon(new QLabel(this))
        , m_title(new QLabel(this))
        , m_close(new QToolButton(this))
        , m_outline(new Outline(window))
    {
        setObjectName(QStringLiteral("TitleBar"));
        setAutoFillBackground(true);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 3, 3, 3);
        row->setSpacing(6);
        m_icon->setObjectName(QStringLiteral("TitleBarIcon"));
        m_title->setObjectName(QStringLiteral("TitleBarTitle"));
        QFont bold = m_title->font();
        bold.setBold(true);
        m_title->setFont(bold);
        m_close->setObjectName(QStringLiteral("TitleBarClose"));
        m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
        m_close->setAutoRaise(true);
        m_close->setFocusPolicy(Qt::NoFocus);
        m_close->setAccessibleName(QApplication::translate("TitleBar", "Close"));
        m_close->setToolTip(m_close->accessibleName());
        QObject::connect(m_close, &QToolButton::clicked, window, &QWidget::close);
        row->addWidget(m_icon);
        row->addWidget(m_title, 1);
        row->addWidget(m_close);
        window->installEventFilter(this);
        showTitle();
        showIcon();
        showActive();
        // Its height is settled once: the contents were moved down by it.
        setFixedHeight(sizeHint().height());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::WindowTitleChange:
            showTitle();
            break;
        case QEvent::WindowIconChange:
            showIcon();
            break;
        case QEvent::ActivationChange:
            showActive();
            break;
        case QEvent::Resize:
            place();
            break;
        case QEvent::Show:
            if (!m_shown) {
                m_shown = true;
                // Sizes the code gave the window stand for its contents: a fixed size grows by the
                // bar (a layout that fixes the window's size counts the bar's margin itself).
                if (m_window->minimumSize() == m_window->maximumSize())
                    m_window->setFixedSize(m_window->width(), m_window->height() + height());
            }
            place();
            break;
        default:
            break;
        }
        return false;
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        QWindow *handle = m_window->windowHandle();
        m_pressedAt = (handle && handle->startSystemMove()) ? QPoint(-1, -1) : event->position().toPoint();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Where the window system cannot move the window itself, the window follows the pointer.
        if (m_pressedAt.x() >= 0 && (event->buttons() & Qt::LeftButton))
            m_window->move(event->globalPosition().toPoint() - m_pressedAt - pos());
    }

    void mouseReleaseEvent(QMouseEvent *) override
    {
        m_pressedAt = QPoint(-1, -1);
    }

private:
    void showTitle()
    {
        m_title->setText(m_window->windowTitle());
    }

    void showIcon()
    {
        const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        QIcon icon = m_window->windowIcon();
        m_icon->setPixmap(icon.pixmap(QSize(size, size), devicePixelRatio()));
        m_icon->setVisible(!icon.isNull());
    }

    void showActive()
    {
        QPalette colours = palette();
        const QColor window = QApplication::palette(this).color(QPalette::Window);
        colours.setColor(QPalette::Window, m_window->isActiveWindow() ? window.darker(118) : window.darker(106));
        setPalette(colours);
    }

    void place()
    {
        setGeometry(0, 0, m_window->width(), height());
        m_outline->setGeometry(m_window->rect());
        m_outline->raise();
    }

    QWidget *m_window;
    QLabel *m_icon;
    QLabel *m_title;
    QToolButton *m_close;
    Outline *m_outline;
    QPoint m_pressedAt{-1, -1};
    bool m_shown = false;
};

} // namespace

void UseCloseOnlyTitleBar(QWidget *window)
{
    if (ProgramDrawsTitleBars())
        AddTitleBar(window);
}

void AddTitleBar(QWidget *window)
{
    if (window->findChild<QWidget *>(QStringLiteral("TitleBar"), Qt::FindDirectChildrenOnly))
        return;
    // The children there are now, before the bar and its outline join them.
    const QList<QWidget *> contents = window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    auto *bar = new Bar(window);
    const int height = bar->height();
    if (window->layout()) {
        QMargins margins = window->contentsMargins();
        margins.setTop(margins.top() + height);
        window->setContentsMargins(margins);
    } else {
        for (QWidget *child : contents) {
            if (!child->isWindow())
                child->move(child->x(), child->y() + height);
        }
    }
    // Qt drops the frameless hint beside any title-bar button hint.
    const Qt::WindowFlags kept = Qt::WindowType_Mask | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint;
    window->setWindowFlags((window->windowFlags() & kept) | Qt::FramelessWindowHint);
}

} // namespace tarvik
