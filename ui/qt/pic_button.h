#pragma once
// The skinned push button of the launcher window: one of four pictures (normal, disabled,
// hover, pressed) drawn 1:1, with the caption over it, optionally outlined. Also serves, always
// disabled, as the version panels. A button whose normal picture is loaded takes the size
// written in that picture's file.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <optional>

class CPicButtion : public QPushButton {
    Q_OBJECT
  public:
    CPicButtion();

    // Each replaces the picture it names; false when the file is missing or not a picture.
    // Call them before Create.
    bool LoadNormalBitmap(const QString& path);
    bool LoadDisabledBitmap(const QString& path);
    bool LoadHoverBitmap(const QString& path);
    bool LoadDownBitmap(const QString& path);

    // Places the button in `parent`. With a readable normal picture the button takes its size at
    // rect's top-left corner; otherwise it takes rect. The caption is centred in rect's size.
    bool Create(const QString& caption, const QRect& rect, QWidget* parent, int id);
    // The 11-pixel font of the version panels in place of the 12-pixel one.
    void UsePanelFont();

    int id() const { return m_id; }
    bool hovered() const { return m_hover != 0; }
    QSize pictureSize() const { return m_pictureSize; }

    // What a paint shows in the current state: picture (may be null), caption colour, outline.
    struct Look {
        const QImage* picture;
        QColor text;
        std::optional<QColor> outline;
    };
    Look CurrentLook() const;

    // Set by the owner after Create.
    QColor m_textColor{255, 255, 255};
    std::optional<QColor> m_outlineColor;
    std::optional<QColor> m_hoverOutlineColor;
    std::optional<QColor> m_downOutlineColor;
    std::optional<QColor> m_disabledTextColor;
    QRect m_textRect;
    int m_leftAligned = 0;

  signals:
    void doubleClicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    static bool LoadPicture(QImage& slot, const QString& path);
    static QFont MakeFont(int pixel_size);

    int m_hover = 0;
    int m_tracking = 0;
    QImage m_downBitmap;
    QImage m_hoverBitmap;
    QImage m_normalBitmap;
    QImage m_disabledBitmap;
    QFont m_font;
    bool m_sizeFromPicture = false;
    QSize m_pictureSize;
    int m_id = 0;
};
