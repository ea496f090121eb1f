#pragma once

#include <QString>
#include <QWebEngineView>

class QWebEnginePage;
class QWebEngineProfile;

// Shows a whole HTML document inside a window, with the window's own
// background showing through. The document is treated as data: no script
// runs, and nothing outside the string is loaded (no remote address, no
// local file, no relative link, which has no base address to resolve
// against anyway). Nothing is stored on disk.
class HTMLPreview : public QWebEngineView {
    Q_OBJECT

public:
    explicit HTMLPreview(QWidget* parent = nullptr);
    ~HTMLPreview() override;

    const QString& htmlContent() const { return m_htmlContent; }

    // Loads `html` afresh, with no base address, even when it is the text
    // already shown.
    void setHtmlContent(const QString& html);

private:
    QString m_htmlContent;
    QWebEngineProfile* m_profile;
    QWebEnginePage* m_page;
};
