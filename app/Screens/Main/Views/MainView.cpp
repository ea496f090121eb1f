#include "Screens/Main/Views/MainView.h"

#include "Features/History/Models/Model.h"
#include "Features/History/Views/View.h"
#include "Screens/Main/Models/Intake.h"
#include "Screens/Main/Models/LeaveConfirmation.h"
#include "Screens/Main/Models/Main.h"
#include "Screens/Main/Models/TranscribeJobFactory.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Screens/Main/Views/DropDecoration.h"
#include "Views/Styles/Symbols.h"
#include "Screens/Transcript/Views/TranscriptView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace Views {

namespace {

const QString appTitle = QStringLiteral("Orvanta");

// The leave question as a message box over the main window.
class MessageBoxLeaveAsker final : public Model::LeaveAsker {
public:
    explicit MessageBoxLeaveAsker(QWidget* parent)
        : m_parent(parent)
    {
    }

    bool askToLeave(const QString& title, const QString& message) override
    {
        QMessageBox box(QMessageBox::Question, title, message, QMessageBox::NoButton, m_parent);
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(QString());
        QPushButton* leave = box.addButton(QObject::tr("Leave"), QMessageBox::DestructiveRole);
        QPushButton* stay = box.addButton(QObject::tr("Stay"), QMessageBox::RejectRole);
        box.setDefaultButton(stay);
        box.setEscapeButton(stay);
        box.exec();
        return box.clickedButton() == leave;
    }

    Answer ask(const Question& question) override
    {
        QMessageBox box(QMessageBox::Question, question.title, question.message, QMessageBox::NoButton, m_parent);
        box.setTextFormat(Qt::PlainText);
        QPushButton* confirm = box.addButton(question.confirm,
            question.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(question.cancel, QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        QCheckBox* suppression = nullptr;
        if (question.suppression) {
            suppression = new QCheckBox(*question.suppression);
            box.setCheckBox(suppression);
        }
        box.exec();
        return {box.clickedButton() == confirm, suppression && suppression->isChecked()};
    }

    void tell(const Notice& notice) override
    {
        QMessageBox box(QMessageBox::Warning, notice.title, notice.message, QMessageBox::Ok, m_parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

private:
    QPointer<QWidget> m_parent;
};

std::optional<QString> askTitleInDialog(QWidget* parent, const QString& current)
{
    bool ok = false;
    const QString title = QInputDialog::getText(
        parent, QObject::tr("Rename"), QObject::tr("New title:"), QLineEdit::Normal, current, &ok);
    if (!ok)
        return std::nullopt;
    return title;
}

std::shared_ptr<Model::TranscribeJob> transcribeJob(const Model::ShownJobPtr& job)
{
    const auto onScreen = std::dynamic_pointer_cast<Model::TranscribeJobOnScreen>(job);
    return onScreen ? onScreen->job() : nullptr;
}

} // namespace

MainView::MainView(Model::Main& model, Settings& settings, std::shared_ptr<Model::LeaveAsker> leaveAsker,
    TitleAsker askTitle, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_settings(settings)
    , m_askTitle(askTitle ? std::move(askTitle) : TitleAsker(askTitleInDialog))
    , m_intake(std::make_unique<Model::Intake>(model, settings))
    , m_stack(new QStackedWidget(this))
    , m_split(new QSplitter(Qt::Horizontal))
    , m_jobPage(new QWidget)
    , m_back(new QToolButton)
    , m_title(new QPushButton)
{
    setObjectName(QStringLiteral("MainView"));
    if (!leaveAsker)
        leaveAsker = std::make_shared<MessageBoxLeaveAsker>(this);
    m_asker = leaveAsker;
    m_leave = std::make_unique<Model::LeaveConfirmation>(model, settings, leaveAsker);

    const auto drop = [this](const QList<Handlers::ItemProvider>& items) { return m_intake->handleProviders(items); };

    // Without a job: the history beside the landing page, with a button
    // above that shows and hides it.
    QWidget* landingPage = m_split;
    if (History::Model* history = model.history()) {
        m_history = new History::View(model, settings, *history, leaveAsker);
        // No narrower than its search bar and buttons need.
        m_history->setMinimumWidth(std::max(200, m_history->minimumSizeHint().width()));
        m_split->addWidget(m_history);
        m_history->hide();
        connect(history, &History::Model::sourceItemsChanged, this, &MainView::followHistory);

        m_historyToggle = new QToolButton;
        m_historyToggle->setObjectName(QStringLiteral("HistoryToggle"));
        m_historyToggle->setText(tr("History"));
        m_historyToggle->setAccessibleName(tr("History"));
        m_historyToggle->setToolTip(tr("Show or hide the history"));
        m_historyToggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_historyToggle->setCheckable(true);
        m_historyToggle->setChecked(m_historyWanted);
        m_historyToggle->setAutoRaise(true);
        m_historyToggle->setEnabled(false);
        connect(m_historyToggle, &QToolButton::toggled, this, [this](bool shown) {
            m_historyWanted = shown;
            followHistory();
        });
        landingPage = new QWidget;
        auto* bar = new QHBoxLayout;
        bar->setContentsMargins(8, 4, 8, 4);
        bar->addWidget(m_historyToggle);
        bar->addStretch(1);
        auto* column = new QVBoxLayout(landingPage);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addLayout(bar);
        column->addWidget(m_split, 1);
    }
    m_landing = new DropDecoration(model.alert(), drop);
    m_landing->setObjectName(QStringLiteral("LandingDropTarget"));
    m_landing->setContent(new QWidget);
    m_split->addWidget(m_landing);
    m_split->setStretchFactor(m_split->count() - 1, 1);
    m_split->setChildrenCollapsible(false);
    m_stack->addWidget(landingPage);

    // With a job: back, the title with its menu, then the job.
    m_back->setObjectName(QStringLiteral("GoBackButton"));
    m_back->setToolTip(tr("Go back"));
    m_back->setAccessibleName(tr("Go back"));
    m_back->setIcon(Styles::symbolIcon(QStringLiteral("chevron.left"), style()));
    m_back->setIconSize(QSize(20, 20));
    m_back->setAutoRaise(true);
    connect(m_back, &QToolButton::clicked, this, [this] { m_model.goBack(); });

    // A push button keeps its menu's arrow beside the title; a tool button
    // would draw it in its corner, under the title's end.
    m_title->setObjectName(QStringLiteral("JobTitleButton"));
    m_title->setFlat(true);
    auto* titleMenu = new QMenu(m_title);
    titleMenu->addAction(tr("Rename…"), this, &MainView::rename);
    m_title->setMenu(titleMenu);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 4, 8, 4);
    header->addWidget(m_back);
    header->addStretch(1);
    header->addWidget(m_title);
    header->addStretch(1);
    m_jobDecoration = new DropDecoration(model.alert(), drop);
    m_jobDecoration->setObjectName(QStringLiteral("JobDropTarget"));
    auto* jobColumn = new QVBoxLayout(m_jobPage);
    jobColumn->setContentsMargins(0, 0, 0, 0);
    jobColumn->setSpacing(0);
    jobColumn->addLayout(header);
    jobColumn->addWidget(m_jobDecoration, 1);
    m_stack->addWidget(m_jobPage);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    const auto followMix = [this] {
        const bool overlays = !m_model.mixAndTranscribeShown();
        m_landing->setOverlayShown(overlays);
        m_jobDecoration->setOverlayShown(overlays);
    };
    connect(&model, &Model::Main::mixAndTranscribeShownChanged, this, followMix);
    followMix();
    connect(&model, &Model::Main::currentJobChanged, this, &MainView::showCurrentJob);
    connect(m_intake.get(), &Model::Intake::openedById, this, [this] {
        if (m_historyToggle)
            m_historyToggle->setChecked(true);
        followHistory();
    });
    showCurrentJob();
}

MainView::~MainView()
{
    // The job view ends its job's work while the model still exists.
    m_jobDecoration->setContent(nullptr);
}

void MainView::setLandingView(QWidget* landing)
{
    m_landing->setContent(landing ? landing : new QWidget);
}

QWidget* MainView::jobContent() const
{
    return m_jobDecoration->content();
}

bool MainView::showsJob() const
{
    return m_stack->currentWidget() == m_jobPage;
}

QString MainView::navigationTitle() const
{
    return m_navigationTitle;
}

void MainView::setNavigationTitle(const QString& title)
{
    const QString shown = title.isEmpty() ? appTitle : title;
    m_title->setText(shown);
    if (window() != this)
        window()->setWindowTitle(shown);
    if (m_navigationTitle == shown)
        return;
    m_navigationTitle = shown;
    Q_EMIT navigationTitleChanged(shown);
}

void MainView::showCurrentJob()
{
    disconnect(m_titleConnection);
    const Model::ShownJobPtr& shown = m_model.currentJob();
    // The old job's view goes first: it ends its job's work and empties the
    // player before the new one fills it.
    m_jobDecoration->setContent(nullptr);
    if (!shown) {
        m_stack->setCurrentIndex(0);
        setNavigationTitle(QString());
        return;
    }

    QString title;
    if (const auto job = transcribeJob(shown)) {
        m_jobDecoration->setContent(new TranscriptView::TranscriptView(job, m_model, m_settings));
        if (Model::JobName* name = job->name()) {
            title = name->title();
            m_titleConnection = connect(
                name, &Model::JobName::titleChanged, this, [this, name] { setNavigationTitle(name->title()); });
        }
    } else {
        // A job the transcript screen cannot show (tests' stand-ins).
        auto* placeholder = new QLabel(shown->id());
        placeholder->setTextFormat(Qt::PlainText);
        placeholder->setAlignment(Qt::AlignCenter);
        m_jobDecoration->setContent(placeholder);
    }
    m_stack->setCurrentWidget(m_jobPage);
    setNavigationTitle(title);
}

void MainView::followHistory()
{
    const History::Model* history = m_model.history();
    const bool listsJobs = history && !history->sourceItems().isEmpty();
    if (m_historyToggle)
        m_historyToggle->setEnabled(listsJobs);
    m_historyVisible = listsJobs && m_historyWanted;
    if (m_history)
        m_history->setVisible(m_historyVisible);
}

void MainView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window title follows the view once it has a window.
    setNavigationTitle(m_navigationTitle == appTitle ? QString() : m_navigationTitle);
    if (!event->spontaneous())
        loadHistory();
}

void MainView::loadHistory()
{
    History::Model* history = m_model.history();
    if (!history)
        return;
    QPointer<MainView> self(this);
    history->load()
        .then(this,
            [self] {
                if (!self)
                    return;
                self->followHistory();
                Q_EMIT self->historyLoaded();
            })
        .onFailed(this, [self] {
            if (!self)
                return;
            self->followHistory();
            Q_EMIT self->historyLoaded();
        });
}

bool MainView::paste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && m_intake->paste(*data);
}

void MainView::rename()
{
    const auto job = transcribeJob(m_model.currentJob());
    if (!job || !job->name())
        return;
    const auto title = m_askTitle(this, job->name()->title());
    if (!title || title->trimmed().isEmpty())
        return;
    QPointer<Model::Main> model(&m_model);
    job->rename(title->trimmed()).onFailed(this, [model](const std::exception& error) {
        if (model)
            model->alert().show(QStringLiteral("Unable to rename"), QString::fromUtf8(error.what()));
    });
}

} // namespace Views
