#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QStackedWidget;
class Settings;

namespace Model {
class TranscribeJob;
}

namespace TranscriptView {

class TitleEditing;

// The job's title at the top of the properties sidebar: a click edits it in
// place (Return renames, Escape cancels); its menu asks the title service
// for a title while one is installed.
class EditableTitleSection : public QWidget {
    Q_OBJECT

public:
    EditableTitleSection(
        const std::shared_ptr<Model::TranscribeJob>& job, const Settings& settings, QWidget* parent = nullptr);
    // Over a title model the caller made (tests).
    EditableTitleSection(TitleEditing* editing, QWidget* parent = nullptr);

    TitleEditing& editing() const { return *m_editing; }
    QLabel* titleLabel() const { return m_title; }
    QLineEdit* field() const { return m_field; }
    QLabel* errorLabel() const { return m_error; }
    QMessageBox* failureAlert() const;
    // The menu of the title row as it would open now.
    std::unique_ptr<QMenu> makeMenu();
    // Back to the title as a fresh section shows it.
    void reset();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void showFailure(const QString& message);

    TitleEditing* m_editing;
    QStackedWidget* m_faces;
    QWidget* m_row;
    QLabel* m_title;
    QLabel* m_pencil;
    QLineEdit* m_field;
    QLabel* m_error;
    QPointer<QMessageBox> m_alert;
};

} // namespace TranscriptView
