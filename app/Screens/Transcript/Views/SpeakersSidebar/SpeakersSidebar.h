#pragma once

#include "Screens/Transcript/Models/SpeakerList.h"
#include "Models/TrascribeJob/TranscribeJob.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QFrame;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class Settings;

namespace TranscriptView {

class SpeakerAvatar;
class SpeakerColorPickerView;

// One listed speaker, found by id: its badge (a click opens the colour
// popover), its name applied keystroke by keystroke, and its remove button.
class SpeakerRow : public QWidget {
    Q_OBJECT

public:
    SpeakerRow(SpeakerList& list, Model::TagPtr tag, QWidget* parent = nullptr);

    const Model::TagPtr& tag() const { return m_tag; }
    SpeakerAvatar* avatar() const { return m_avatar; }
    QLineEdit* nameField() const { return m_name; }
    QToolButton* removeButton() const { return m_remove; }
    // The colour popover while it is open.
    SpeakerColorPickerView* colorPicker() const;
    void openColorPicker();

private:
    void follow();

    SpeakerList& m_list;
    Model::TagPtr m_tag;
    SpeakerAvatar* m_avatar;
    QLineEdit* m_name;
    QToolButton* m_remove;
    QPointer<QFrame> m_popover;
    QPointer<SpeakerColorPickerView> m_picker;
};

// The trailing panel in which the user manages a job's speakers: the manual
// speakers (add, rename, recolour, remove), the split of a microphone and
// system recording by channel, and the automatic detection panel below.
// The screen puts it in its resizable frame.
class SpeakersSidebar : public QWidget {
    Q_OBJECT

public:
    SpeakersSidebar(Model::TranscribeJobPtr job, ::Settings* settings, QWidget* parent = nullptr);
    ~SpeakersSidebar() override;

    SpeakerList& list() { return m_list; }
    QToolButton* closeButton() const { return m_close; }
    QToolButton* addButton() const { return m_add; }
    // The empty state, shown while no speaker is listed.
    QWidget* emptyState() const { return m_empty; }
    QList<SpeakerRow*> rows() const;
    // Offered only for a recording of the microphone and the system.
    QPushButton* splitButton() const { return m_split; }
    QMessageBox* splitAlert() const;
    QWidget* detectionPanel() const { return m_detection; }

private:
    void rebuild();
    void followLayout();
    void askToSplit();

    Model::TranscribeJobPtr m_job;
    SpeakerList m_list;
    QToolButton* m_close;
    QToolButton* m_add;
    QWidget* m_empty;
    QWidget* m_rowsBox;
    QVBoxLayout* m_rows;
    QList<QUuid> m_shownIds;
    QPushButton* m_split;
    QWidget* m_detection;
    QPointer<QMessageBox> m_alert;
};

} // namespace TranscriptView
