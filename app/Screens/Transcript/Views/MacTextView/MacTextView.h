#pragma once

#include "Models/TrascribeJob/Transcript/SearchMatcher.h"

#include "Dorvel/TextCell.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QTextEdit>

namespace SettingsSections {
class Transcript;
}

// The reading text view: a transcript's paragraphs as running, read-only
// text that can be selected and copied. It follows the paragraphs it is
// given, editing the document in place when only a few came or went and
// replacing it otherwise, and keeps the reader's scroll position across
// either; it marks the search's matches by the transcript's matcher, steps
// through them and reports the width of its text column. Font size, match
// case and whole words come from the transcript settings. Main thread.
class MacTextView : public QTextEdit {
    Q_OBJECT

public:
    enum class MacTextAction { searchNext, searchPrevious };

    struct Look {
        // Behind the current match, drawn black on it.
        QColor textHighlightColor = QColor(0xFF, 0xCC, 0x00);
        // Behind every other match.
        QColor textHighlightRangeColor = QColor::fromRgbF(0.75, 0.75, 0.75, 0.4);
        // Around the text; the bottom gets room for the floating player bar
        // on top.
        int textContainerInset = 20;
        int bottomInset = 80;
        // Extra space between lines, in pixels.
        double lineSpacingPoints = 4;
    };

    explicit MacTextView(QPointer<SettingsSections::Transcript> settings, QWidget* parent = nullptr);
    MacTextView(QPointer<SettingsSections::Transcript> settings, Look look, QWidget* parent = nullptr);
    ~MacTextView() override;

    const QList<Dorvel::TextCell>& textCells() const { return m_currentTextCells; }
    void updateTextCells(const QList<Dorvel::TextCell>& cells);

    const QString& searchString() const { return m_searchString; }
    void setSearchString(const QString& search);
    void perform(MacTextAction action);
    const QList<Model::SearchMatch>& searchResults() const { return m_searchResults; }
    qsizetype currentSearchIndex() const { return m_currentSearchIndex; }

    // The width of the visible text column; infinite until laid out.
    double contentWidth() const { return m_lastContentWidth; }

Q_SIGNALS:
    void contentWidthChanged(double width);

protected:
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildText(const QList<Dorvel::TextCell>& cells);
    void applyParagraphLook();
    void applyFont();
    void followOptions();
    void searchAction();
    void highlightCurrentMatch();
    void paintMatches();
    void clearHighlights();
    void scrollToMatch(const Model::SearchMatch& match);
    void restoreScrollPosition();
    void reportWidth();

    const QPointer<SettingsSections::Transcript> m_settings;
    const Look m_look;
    QList<Dorvel::TextCell> m_currentTextCells;
    QPoint m_scrollPosition;
    QString m_searchString;
    bool m_matchCase = false;
    bool m_wholeWords = false;
    QList<Model::SearchMatch> m_searchResults;
    qsizetype m_currentSearchIndex = 0;
    double m_lastContentWidth;
};
