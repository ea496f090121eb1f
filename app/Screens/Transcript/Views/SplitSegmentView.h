#pragma once

#include "Screens/Transcript/Models/SegmentSplit.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;
class Sheet;

namespace Styles {
class StyledButton;
}

namespace TranscriptView {

// The split-segment sheet: the segment's text in "Text before" and "Text
// after", the split time as a field and a slider, "Reset" and "Done". Moving
// the time moves the words between the editors; "Done" hands the segment,
// the time and both texts to `onSplit` (after, then before) and closes. The
// sheet changes nothing in the transcript itself.
class SplitSegmentView : public QWidget {
    Q_OBJECT

public:
    // The segment, the split time in seconds, the text after, the text before.
    using OnSplit = std::function<void(const Model::VisibleSegmentPtr&, double, const QString&, const QString&)>;

    // `fontSize` is the editors' point size.
    SplitSegmentView(Model::VisibleSegmentPtr segment, OnSplit onSplit, double fontSize, QWidget* parent = nullptr);

    // Opens the sheet for `segment` over `parent`; it deletes itself when
    // closed.
    static Sheet* present(
        Model::VisibleSegmentPtr segment, OnSplit onSplit, double fontSize, QWidget* parent);

    const SegmentSplit::State& state() const { return m_state; }
    QPlainTextEdit* beforeEditor() const { return m_before; }
    QPlainTextEdit* afterEditor() const { return m_after; }
    QLineEdit* timeField() const { return m_time; }
    QSlider* slider() const { return m_slider; }
    QLabel* validationLabel() const { return m_validation; }
    Styles::StyledButton* resetButton() const { return m_reset; }
    Styles::StyledButton* doneButton() const { return m_done; }

    // The slider's time for a position, and the position of a time.
    double timeAt(int position) const;
    int positionOf(double seconds) const;

Q_SIGNALS:
    void finished();

private:
    void display(const SegmentSplit::State& state);
    void finish();

    Model::VisibleSegmentPtr m_segment;
    OnSplit m_onSplit;
    SegmentSplit::State m_state;
    double m_step;
    QPlainTextEdit* m_before;
    QPlainTextEdit* m_after;
    QLineEdit* m_time;
    QSlider* m_slider;
    QLabel* m_validation;
    Styles::StyledButton* m_reset;
    Styles::StyledButton* m_done;
    bool m_showing = false;
};

} // namespace TranscriptView
