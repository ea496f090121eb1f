#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class Settings;

namespace History {
class View;
}

namespace Model {
class Intake;
class LeaveAsker;
class LeaveConfirmation;
class Main;
} // namespace Model

namespace Views {

class DropDecoration;

// The content of the main window: without a job, the history sidebar (while
// there is history and the user has not hidden it with the "History"
// button) beside the landing page; with a job, the job view under
// a back button and the job's title, whose menu renames the job. Takes in
// addresses, drops and pastes through the intake, asks before leaving a job
// that still works, and reloads the history each time it comes on screen.
class MainView : public QWidget {
    Q_OBJECT

public:
    // Asks for a job's new title, offering the current one; nothing when the
    // user cancels.
    using TitleAsker = std::function<std::optional<QString>(QWidget* parent, const QString& current)>;

    MainView(Model::Main& model, Settings& settings, std::shared_ptr<Model::LeaveAsker> leaveAsker = nullptr,
        TitleAsker askTitle = nullptr, QWidget* parent = nullptr);
    ~MainView() override;

    Model::Intake& intake() const { return *m_intake; }
    // Asks the main window's questions (message boxes unless a test gave
    // its own).
    const std::shared_ptr<Model::LeaveAsker>& asker() const { return m_asker; }

    // The landing page's place; the landing page's feature fills it.
    void setLandingView(QWidget* landing);

    // The title the window shows: the job's title, else "Orvanta".
    QString navigationTitle() const;
    bool historyVisible() const { return m_historyVisible; }
    bool showsJob() const;

    // Takes the clipboard like a drop; false when it holds nothing usable.
    bool paste();
    // Asks for a new title of the job on screen and renames it.
    void rename();

    // ---- parts, for tests ----
    QStackedWidget* stack() const { return m_stack; }
    DropDecoration* landingDecoration() const { return m_landing; }
    DropDecoration* jobDecoration() const { return m_jobDecoration; }
    History::View* historyView() const { return m_history; }
    QToolButton* historyToggle() const { return m_historyToggle; }
    QToolButton* backButton() const { return m_back; }
    QPushButton* titleButton() const { return m_title; }
    QWidget* jobContent() const;

Q_SIGNALS:
    void navigationTitleChanged(const QString& title);
    // The history finished loading after coming on screen (tests).
    void historyLoaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showCurrentJob();
    // Shows the history when the user wants it and it lists a job.
    void followHistory();
    void setNavigationTitle(const QString& title);
    void loadHistory();

    Model::Main& m_model;
    Settings& m_settings;
    TitleAsker m_askTitle;
    std::unique_ptr<Model::Intake> m_intake;
    std::shared_ptr<Model::LeaveAsker> m_asker;
    std::unique_ptr<Model::LeaveConfirmation> m_leave;
    QStackedWidget* m_stack;
    QSplitter* m_split;
    History::View* m_history = nullptr;
    QToolButton* m_historyToggle = nullptr;
    DropDecoration* m_landing;
    QWidget* m_jobPage;
    QToolButton* m_back;
    QPushButton* m_title;
    DropDecoration* m_jobDecoration;
    QString m_navigationTitle;
    bool m_historyVisible = false;
    bool m_historyWanted = true;
    QMetaObject::Connection m_titleConnection;
};

} // namespace Views
