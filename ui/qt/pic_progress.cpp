/*
 * Draws a progress bar from a range, a position and a status text, kept in plain fields that each
 * setter changes before it asks for a repaint. Create must place the bar in its parent first. The
 * fill rectangle and the text area come from skin helpers, given the widget size and the
 * position's fraction of the range. Each paint draws the back, then the fill, then the shadowed
 * and elided text.
 */
#include "ui/qt/pic_progress.h"

#include <QFontMetrics>
#include <QPainter>

#include "core/var_container.h"
#include "ui/qt/skin_math.h"

bool CPicProgress::Create(const QRect& rect, QWidget* parent) {
    setParent(parent);
    setGeometry(rect);
    // Every paint covers the whole area with the back picture or a solid colour, so Qt need not
    // clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    show();
    return true;
}

void CPicProgress::SetRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    m_pos = 0;
    update();
}

void CPicProgress::SetPos(int pos) {
    // Clamps to upper first and then to lower, so with lower above upper the result is lower; e.g.
    // with 0..100, SetPos(150) stores 100.
    if (pos > m_upper)
        pos = m_upper;
    if (pos < m_lower)
        pos = m_lower;
    m_pos = pos;
    update();
}

void CPicProgress::SetText(const QString& text) {
    m_text = text;
    update();
}

QRect CPicProgress::FillRect() const {
    return skin::ProgressFillRect(width(), height(),
                                  skin::ProgressFraction(m_lower, m_upper, m_pos));
}

void CPicProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRect area = rect();
    // Missing pictures fall back to plain colours in the skin's tones, so the bar still works.
    if (!m_backBitmap.isNull())
        painter.drawImage(area, m_backBitmap);
    else
        painter.fillRect(area, QColor(12, 14, 20));
    const QRect fill = FillRect();
    // An empty fill rectangle draws nothing.
    if (!fill.isEmpty()) {
        if (!m_fillBitmap.isNull())
            painter.drawImage(fill, m_fillBitmap);
        else
            painter.fillRect(fill, QColor(214, 160, 72));
    }
    if (m_text.isEmpty())
        return;
    QFont font;
    // Looked up without a report: a paint must never raise a question box.
    const char* face =
        string_table_loaded && string_table ? string_table->find("FontName") : nullptr;
    // Arial is used when the table is not loaded or holds no face name.
    font.setFamily(face && *face ? QString::fromUtf8(face) : QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    font.setBold(true);
    painter.setFont(font);
    const QRect text_rect = skin::ProgressTextRect(area.width(), area.height());
    // Text wider than the text area is cut at the right with an ellipsis.
    const QString shown = QFontMetrics(font).elidedText(m_text, Qt::ElideRight, text_rect.width());
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    painter.setPen(QColor(24, 18, 10));
    // Dark copies are drawn at each shadow offset, then the light text goes on top.
    for (const QPoint& d : skin::kProgressShadowOffsets)
        painter.drawText(text_rect.translated(d), flags, shown);
    painter.setPen(QColor(255, 244, 196));
    painter.drawText(text_rect, flags, shown);
}
