#include "ui/qt/download_info.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include "core/var_container.h"

namespace {
// The log is kept for the whole run; past this many characters the oldest half goes, so a long
// client download cannot grow it without bound.
constexpr int kMaxChars = 4 * 1024 * 1024;
} // namespace

DownloadInfo::DownloadInfo(QWidget* owner) : QDialog(owner), m_edit(new QPlainTextEdit(this)) {
    m_edit->setReadOnly(true);
    m_edit->setUndoRedoEnabled(false);
    m_edit->setObjectName(QStringLiteral("info_edit"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(m_edit);
    resize(506, 412);
    setWindowTitle(QString::fromUtf8(table_text("AutoUpdateInfo")));
    hide();
}

void DownloadInfo::AppendText(const QString& text) {
    if (text.isEmpty())
        return;
    QTextCursor cursor = m_edit->textCursor();
    if (m_edit->document()->characterCount() > kMaxChars) {
        cursor.setPosition(0);
        cursor.setPosition(kMaxChars / 2, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.movePosition(QTextCursor::End);
    m_edit->setTextCursor(cursor);
    m_edit->ensureCursorVisible();
    // Windows line ends would show as doubled breaks; the box keeps plain line feeds.
    QString plain = text;
    plain.remove(QLatin1Char('\r'));
    cursor.insertText(plain);
    m_edit->setTextCursor(cursor);
}

QString DownloadInfo::Text() const {
    return m_edit->toPlainText();
}
