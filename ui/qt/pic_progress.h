#pragma once
// The launcher window's progress bar: a back picture stretched over the whole control, a fill
// picture squeezed into the done part of the inner bar, and a one-line status text with a dark
// shadow.
#include <QImage>
#include <QString>
#include <QWidget>

class CPicProgress : public QWidget {
    Q_OBJECT
  public:
    CPicProgress() = default;

    bool Create(const QRect& rect, QWidget* parent);
    void SetRange(int lower, int upper); // also sets the position to 0
    void SetPos(int pos);                // clamped into [lower, upper]
    void SetText(const QString& text);

    void SetBackBitmap(const QImage& picture) { m_backBitmap = picture; }
    void SetFillBitmap(const QImage& picture) { m_fillBitmap = picture; }

    int lower() const { return m_lower; }
    int upper() const { return m_upper; }
    int pos() const { return m_pos; }
    const QString& text() const { return m_text; }
    // Where the fill goes at the current size and values (empty: no fill).
    QRect FillRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
    QImage m_backBitmap;
    QImage m_fillBitmap;
    QString m_text;
};
