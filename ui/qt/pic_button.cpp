#include "ui/qt/pic_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "core/var_container.h"
#include "ui/qt/skin_math.h"

CPicButtion::CPicButtion() : m_font(MakeFont(12)) {
    setFont(m_font);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, false);
}

QFont CPicButtion::MakeFont(int pixel_size) {
    QFont font;
    const char* face = string_table ? string_table->find("FontName") : nullptr;
    if (face && *face)
        font.setFamily(QString::fromUtf8(face));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixel_size);
    font.setWeight(QFont::Normal);
    return font;
}

bool CPicButtion::LoadPicture(QImage& slot, const QString& path) {
    slot = QImage();
    QImage image;
    if (!image.load(path, "BMP"))
        return false;
    slot = image.convertToFormat(QImage::Format_RGB32);
    return true;
}

bool CPicButtion::LoadNormalBitmap(const QString& path) {
    const bool loaded = LoadPicture(m_normalBitmap, path);
    int w = 0, h = 0;
    // The size comes from the file's header, as for the original control; a file that cannot be
    // read leaves the button at its requested rectangle.
    m_sizeFromPicture = skin::ReadBmpSize(path, w, h);
    if (m_sizeFromPicture)
        m_pictureSize = QSize(w, h);
    return loaded;
}
bool CPicButtion::LoadDisabledBitmap(const QString& path) {
    return LoadPicture(m_disabledBitmap, path);
}
bool CPicButtion::LoadHoverBitmap(const QString& path) {
    return LoadPicture(m_hoverBitmap, path);
}
bool CPicButtion::LoadDownBitmap(const QString& path) {
    return LoadPicture(m_downBitmap, path);
}

bool CPicButtion::Create(const QString& caption, const QRect& rect, QWidget* parent, int id) {
    m_textRect = QRect(0, 0, rect.width(), rect.height());
    m_id = id;
    setParent(parent);
    if (m_sizeFromPicture) {
        setGeometry(QRect(rect.topLeft(), m_pictureSize));
    } else {
        setGeometry(rect);
        m_pictureSize = rect.size();
    }
    setText(caption);
    setAccessibleName(caption.trimmed());
    setFont(m_font);
    show();
    return true;
}

void CPicButtion::UsePanelFont() {
    m_font = MakeFont(11);
    setFont(m_font);
}

CPicButtion::Look CPicButtion::CurrentLook() const {
    if (!isEnabled())
        return {&m_disabledBitmap, m_disabledTextColor.value_or(m_textColor), std::nullopt};
    if (isDown())
        return {&m_downBitmap, m_textColor,
                m_downOutlineColor ? m_downOutlineColor : m_outlineColor};
    if (m_hover) {
        QColor text = m_textColor;
        if (m_textColor == QColor(255, 255, 255) && m_hoverOutlineColor)
            text = QColor(0, 0, 0);
        return {&m_hoverBitmap, text, m_hoverOutlineColor ? m_hoverOutlineColor : m_outlineColor};
    }
    return {&m_normalBitmap, m_textColor, m_outlineColor};
}

void CPicButtion::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Look look = CurrentLook();
    const QRect area = rect();
    if (!look.picture->isNull()) {
        // 1:1 from the top-left corner; on a high-density screen the painter scales it smoothly.
        painter.drawImage(QPoint(0, 0), *look.picture,
                          QRect(0, 0, std::min(area.width(), look.picture->width()),
                                std::min(area.height(), look.picture->height())));
    } else {
        // A state without a picture shows a plain face, so the caption stays readable.
        painter.fillRect(area, QColor(42, 46, 60));
        painter.setPen(QColor(110, 100, 80));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
    painter.setFont(m_font);
    painter.setClipRect(area);
    const int flags =
        Qt::AlignVCenter | Qt::TextSingleLine | (m_leftAligned ? Qt::AlignLeft : Qt::AlignHCenter);
    const QString caption = text();
    if (look.outline) {
        painter.setPen(*look.outline);
        for (const QPoint d : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
            painter.drawText(m_textRect.translated(d), flags, caption);
    }
    painter.setPen(look.text);
    painter.drawText(m_textRect, flags, caption);
    if (hasFocus() && isEnabled()) {
        // Keyboard focus must be visible on a skinned face too.
        QPen pen(QColor(255, 228, 150, 200), 1, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(area).adjusted(3.5, 3.5, -3.5, -3.5), 3, 3);
    }
}

void CPicButtion::enterEvent(QEnterEvent* event) {
    m_tracking = 1;
    m_hover = 1;
    update();
    QPushButton::enterEvent(event);
}

void CPicButtion::leaveEvent(QEvent* event) {
    m_tracking = 0;
    m_hover = 0;
    update();
    QPushButton::leaveEvent(event);
}

void CPicButtion::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double-click is a command of its own, not a lost click. Qt delivers
    // it as a press followed by this event; the press must not click again on its release.
    if (isEnabled() && event->button() == Qt::LeftButton) {
        setDown(false);
        event->accept();
        emit doubleClicked();
        return;
    }
    QPushButton::mouseDoubleClickEvent(event);
}

void CPicButtion::keyPressEvent(QKeyEvent* event) {
    // Enter works like Space on the focused button; the window has no default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        if (isEnabled())
            animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}
