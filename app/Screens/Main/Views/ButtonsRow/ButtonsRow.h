#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class LabelManager;
class QAbstractButton;
class Settings;

namespace MainOperations {
class RecordButton;
}
namespace Model {
class Main;
}
namespace Styles {
class StyledButton;
}

namespace Views {

// The landing page's row of five large buttons: open a file, batch
// transcribe, mix and transcribe, dictate (the settings' "Dictation" page)
// and record. Each tile is a button 110 pixels square over its caption; the
// button's object name is its identifier ("MainOpenFileButton"). Where the
// page is too narrow for one row, the tiles wrap onto more.
class ButtonsRow : public QWidget {
    Q_OBJECT
public:
    // The recording sheet's content, and the controls for its bar (none:
    // an empty bar).
    struct RecordingSheetParts {
        RecordingSheetParts(QWidget* content, QWidget* toolbar = nullptr)
            : content(content)
            , toolbar(toolbar)
        {
        }
        QWidget* content;
        QWidget* toolbar;
    };
    // Makes the recording sheet's parts; installed by the recording
    // panel's feature. Until one is, the record button is disabled.
    using RecordingView = std::function<RecordingSheetParts(Model::Main& model)>;

    static constexpr int spacing = 30;
    // Between the rows the tiles wrap onto in a narrow page.
    static constexpr int lineSpacing = 20;
    static constexpr int tileSize = 110;

    ButtonsRow(Model::Main& model, Settings& settings, LabelManager& labels, QWidget* parent = nullptr);
    ~ButtonsRow() override;

    static RecordingView setRecordingView(RecordingView view);

    // The five buttons, left to right.
    QList<QAbstractButton*> buttons() const;
    MainOperations::RecordButton& recordButton() const { return *m_record; }
    // The microphone alert while it is up.
    QMessageBox* microphoneAlert() const { return m_microphoneAlert; }

private:
    void followRecordButton();
    void followRecorderShown();
    void showMicrophoneAlert(bool shown);

    Model::Main& m_model;
    MainOperations::RecordButton* m_record;
    Styles::StyledButton* m_recordButton = nullptr;
    QPointer<QMessageBox> m_microphoneAlert;
    QPointer<QWidget> m_recordingSheet;
};

} // namespace Views
