#pragma once

#include "Models/TrascribeJob/Transcript/Transcript.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace SettingsSections {
class Transcript;
}

namespace TranscriptView {

class SearchMatchCount;

// The search box of the tools bar: edits the transcript's search text,
// shows how often it occurs, holds the two match options (remembered in the
// settings, copied into the transcript) and asks for the previous and next
// match, which the screen hands to whichever presentation shows. It answers
// the Edit menu's Find, Find Next and Find Previous. No more than 200 px
// wide while empty and unfocused; otherwise it takes its share of the bar's
// room, with the match count beside the query, never over it. Main thread.
class SearchInputView : public QWidget {
    Q_OBJECT

public:
    SearchInputView(
        Model::TranscriptPtr transcript, QPointer<SettingsSections::Transcript> settings, QWidget* parent = nullptr);
    ~SearchInputView() override;

    // The filter menu's button, placed at the trailing end of the box.
    void setFilterButton(QWidget* button);

    bool isFocused() const;
    void setFocused(bool focused);

    QLineEdit* field() const { return m_field; }
    QToolButton* optionsButton() const { return m_options; }
    QAction* wholeWordsAction() const { return m_wholeWords; }
    QAction* matchCaseAction() const { return m_matchCase; }
    QLabel* countLabel() const { return m_count; }
    QToolButton* clearButton() const { return m_clear; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QWidget* positionControls() const { return m_position; }
    const SearchMatchCount& matchCount() const { return *m_matchCount; }

Q_SIGNALS:
    void searchNextRequested();
    void searchPrevRequested();
    void focusedChanged(bool focused);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();
    void adoptStoredOptions();
    void setWholeWords(bool on);
    void setMatchCase(bool on);
    void submit();

    Model::TranscriptPtr m_transcript;
    QPointer<SettingsSections::Transcript> m_settings;
    SearchMatchCount* m_matchCount;
    QHBoxLayout* m_row;
    QToolButton* m_options;
    QAction* m_wholeWords;
    QAction* m_matchCase;
    QLineEdit* m_field;
    QWidget* m_tail;
    QLabel* m_count;
    QToolButton* m_clear;
    QWidget* m_position;
    QToolButton* m_previous;
    QToolButton* m_next;
    QPointer<QWidget> m_filter;
    bool m_focused = false;
};

} // namespace TranscriptView
