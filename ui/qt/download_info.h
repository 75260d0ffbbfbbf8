#pragma once
// The information log: a hidden dialog with one read-only text box that gathers the request and
// result lines of the downloads for the window's lifetime.
#include <QDialog>

class QPlainTextEdit;

class DownloadInfo : public QDialog {
    Q_OBJECT
  public:
    explicit DownloadInfo(QWidget* owner = nullptr);

    // Appends `text` as it is (it carries its own line breaks) and keeps the end in view.
    void AppendText(const QString& text);
    QString Text() const;

  private:
    QPlainTextEdit* m_edit;
};
