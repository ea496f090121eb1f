/*
 * Shows a title as a label that swaps with a line edit, both driven by one TitleEditing object.
 * Clicks, typing, Return and Escape only call that object; its changed and titleChanged signals
 * run follow(), which reads the state back and picks the page to show. A failed generation takes
 * its own path: generationFailed opens an alert, and finishing the alert acknowledges the message
 * to the model.
 */
#include "Screens/Transcript/Views/PropertiesSidebar/EditableTitleSection.h"

#include "Screens/Transcript/Models/TitleEditing.h"
#include "Views/Components/SidebarWidgets.h"
#include "Views/Styles/Symbols.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace TranscriptView {

EditableTitleSection::EditableTitleSection(
    const std::shared_ptr<Model::TranscribeJob>& job, const Settings& settings, QWidget* parent)
    : EditableTitleSection(new TitleEditing(job, settings), parent)
{
}

EditableTitleSection::EditableTitleSection(TitleEditing* editing, QWidget* parent)
    : QWidget(parent)
    , m_editing(editing)
    , m_faces(new QStackedWidget(this))
    , m_row(new QWidget(m_faces))
    , m_title(new QLabel(m_row))
    , m_pencil(new QLabel(m_row))
    , m_field(new QLineEdit(m_faces))
    , m_error(new QLabel(this))
{
    setObjectName(QStringLiteral("EditableTitleSection"));
    // The section takes over the model, whether the other constructor made it with a bare new or a
    // caller passed it in. The raw m_editing pointer relies on the model living as long as the
    // section.
    m_editing->setParent(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    column->addWidget(SidebarWidgets::sectionHeadline(tr("Title"), this));

    // The title row: at most two lines, a pencil while hovered.
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    m_title->setObjectName(QStringLiteral("TitleText"));
    // A title such as "<b>x</b>" must appear as typed; the label's default format would detect it
    // as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    // The cap comes from the font at construction: a line spacing of 16 gives 16 * 2 + 2 = 34
    // pixels, and longer titles are cut off.
    m_title->setMaximumHeight(m_title->fontMetrics().lineSpacing() * 2 + 2);
    // With an ignored width the text's size hint does not count, so a long title cannot widen the
    // sidebar; the stretch of 1 gives the label what the pencil leaves free.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 1);
    m_pencil->setPixmap(Styles::symbolIcon(QStringLiteral("pencil"), style()).pixmap(16, 16));
    m_pencil->hide();
    row->addWidget(m_pencil, 0, Qt::AlignTop);
    m_row->setMinimumHeight(24);
    // Without this attribute Qt sends the row no HoverEnter and HoverLeave, and eventFilter()
    // would not show the pencil.
    m_row->setAttribute(Qt::WA_Hover);
    m_row->setCursor(Qt::IBeamCursor);
    m_row->installEventFilter(this);
    m_row->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_faces->addWidget(m_row);

    m_field->setObjectName(QStringLiteral("TitleField"));
    m_field->setPlaceholderText(tr("Job title"));
    m_field->setAccessibleName(tr("Job title"));
    m_field->installEventFilter(this);
    // textEdited reports the user's typing only, so the setText() in follow() does not echo back
    // into the model.
    connect(m_field, &QLineEdit::textEdited, m_editing, &TitleEditing::setEditedTitle);
    connect(m_field, &QLineEdit::returnPressed, m_editing, &TitleEditing::saveTitle);
    m_faces->addWidget(m_field);
    m_faces->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(m_faces);

    m_error->setObjectName(QStringLiteral("TitleError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(Qt::red));
    m_error->setPalette(red);
    m_error->setContentsMargins(0, 4, 0, 0);
    column->addWidget(m_error);

    connect(m_editing, &TitleEditing::changed, this, &EditableTitleSection::follow);
    connect(m_editing, &TitleEditing::titleChanged, this, &EditableTitleSection::follow);
    connect(m_editing, &TitleEditing::generationFailed, this, &EditableTitleSection::showFailure);
    // No signal has fired yet, so the first state is fetched by hand.
    follow();
}

QMessageBox* EditableTitleSection::failureAlert() const
{
    return m_alert;
}

std::unique_ptr<QMenu> EditableTitleSection::makeMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    QAction* generate = menu->addAction(
        Styles::symbolIcon(QStringLiteral("sparkles.rectangle.stack"), style()), tr("Generate AI Title"));
    generate->setObjectName(QStringLiteral("GenerateAITitle"));
    // The state is read once, while the menu is built; eventFilter() builds a new menu for each
    // opening, so it is current then.
    generate->setEnabled(!m_editing->isGeneratingTitle());
    connect(generate, &QAction::triggered, m_editing, &TitleEditing::generateTitle);
    return menu;
}

void EditableTitleSection::reset()
{
    // Either state alone is enough to cancel; with neither, the model is not touched.
    if (m_editing->isEditing() || m_editing->showError())
        m_editing->cancelEditing();
}

bool EditableTitleSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_row) {
        switch (event->type()) {
        case QEvent::HoverEnter:
            m_pencil->show();
            break;
        case QEvent::HoverLeave:
            m_pencil->hide();
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                m_editing->startEditing();
                return true;
            }
            break;
        case QEvent::ContextMenu: {
            auto menu = makeMenu();
            // exec() returns once the menu has closed, so the local unique_ptr keeps the menu
            // alive long enough.
            if (!menu->isEmpty())
                menu->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        default:
            break;
        }
    } else if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape is consumed here, so it does not travel on to the field or to a dialog around it.
        m_editing->cancelEditing();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void EditableTitleSection::follow()
{
    m_title->setText(m_editing->title());
    m_title->setAccessibleName(m_editing->title());
    const bool editing = m_editing->isEditing();
    // Text, focus and selection are set only on the step into editing. follow() also runs for
    // changes during an edit, and filling the field again would move the cursor and select
    // everything under the user's hands.
    if (editing && m_faces->currentWidget() != m_field) {
        m_field->setText(m_editing->editedTitle());
        m_faces->setCurrentWidget(m_field);
        m_field->setFocus(Qt::OtherFocusReason);
        m_field->selectAll();
    } else if (!editing && m_faces->currentWidget() != m_row) {
        m_faces->setCurrentWidget(m_row);
    }
    m_error->setText(m_editing->errorMessage());
    m_error->setVisible(m_editing->showError());
}

void EditableTitleSection::showFailure(const QString& message)
{
    // At most one alert stays open: a new failure closes the previous one, which deletes itself,
    // before m_alert points to its successor.
    if (m_alert)
        m_alert->close();
    m_alert = new QMessageBox(QMessageBox::Warning, tr("Failed to Generate Title"), tr("Failed to Generate Title"),
        QMessageBox::NoButton, this);
    // The description comes from a service: plain text, also below.
    m_alert->setInformativeText(message);
    m_alert->setTextFormat(Qt::PlainText);
    m_alert->addButton(tr("OK"), QMessageBox::AcceptRole);
    // Deletion on close also clears the m_alert QPointer, so failureAlert() returns null again
    // afterwards.
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    // The lambda may run after the model is gone, hence the guarded pointer. It keeps its own copy
    // of the message, so it acknowledges the failure this alert showed and not a later one.
    QPointer<TitleEditing> editing(m_editing);
    connect(m_alert, &QMessageBox::finished, this, [editing, message] {
        if (editing)
            editing->acknowledgeGenerationFailure(message);
    });
    // open() returns at once, so the outcome arrives only through finished.
    m_alert->open();
}

} // namespace TranscriptView
