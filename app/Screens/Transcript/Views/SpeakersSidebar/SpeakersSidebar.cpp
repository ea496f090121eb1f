/*
 * Lists a transcript's speakers as editable rows in a scrolling side panel, with a channel split
 * and a detection panel beneath them. A row sends its edits to the shared SpeakerList and then
 * redraws itself from its tag's change signals, so the tag stays the source of what is shown. The
 * panel listens to the list and makes new rows only when the speakers' ids or their order differ
 * from those last shown. Closing the panel and showing the split button both depend on the job,
 * through its manage flag and its audio tracks.
 */
#include "Screens/Transcript/Views/SpeakersSidebar/SpeakersSidebar.h"

#include "Views/Components/SidebarWidgets.h"
#include "Views/Styles/Symbols.h"
#include "Screens/Transcript/Views/SpeakersSidebar/SpeakerAvatar.h"

#include "Features/Diarization/Views/SidebarView.h"
#include "Utilities/Audio/AudioMap.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace TranscriptView {

using SidebarWidgets::divider;
using SidebarWidgets::headline;
using SidebarWidgets::symbolButton;

// ---- row ----

SpeakerRow::SpeakerRow(SpeakerList& list, Model::TagPtr tag, QWidget* parent)
    : QWidget(parent)
    , m_list(list)
    , m_tag(std::move(tag))
    , m_avatar(new SpeakerAvatar(m_tag->content(), m_tag->color(), this))
    , m_name(new QLineEdit(this))
    , m_remove(symbolButton(
          QStringLiteral("RemoveSpeakerButton"), QStringLiteral("minus.circle.fill"), tr("Remove speaker"), 16, this))
{
    setObjectName(QStringLiteral("SpeakerRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 4, 6);
    row->setSpacing(10);
    row->addWidget(m_avatar);
    m_name->setObjectName(QStringLiteral("SpeakerName"));
    m_name->setFrame(false);
    QFont font = m_name->font();
    font.setPixelSize(13);
    m_name->setFont(font);
    m_name->setText(m_tag->content());
    m_name->setAccessibleDescription(tr("Speaker name"));
    row->addWidget(m_name, 1);
    row->addWidget(m_remove);

    // textEdited is raised by the user's typing but not by setText, so a name written by follow()
    // does not come back as a rename.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_list.rename(m_tag, text); });
    // A refused name is not kept in the field once it is left.
    connect(m_name, &QLineEdit::editingFinished, this, [this] {
        // This also catches up a change that follow() left out because the field had focus. If the
        // tag holds "Anna" while the field says "Ann", leaving the field or pressing Return puts
        // "Anna" back.
        if (m_name->text() != m_tag->content())
            m_name->setText(m_tag->content());
    });
    connect(m_avatar, &SpeakerAvatar::clicked, this, [this] {
        // The unknown speaker keeps its colour: a click on its badge opens nothing.
        if (!m_tag->isUnknown())
            openColorPicker();
    });
    connect(m_remove, &QToolButton::clicked, this, [this] { m_list.remove(m_tag); });
    // Both connections have the row as receiver, so they end with the row even when the tag lives
    // on elsewhere.
    connect(m_tag.get(), &Model::Tag::contentChanged, this, &SpeakerRow::follow);
    connect(m_tag.get(), &Model::Tag::colorChanged, this, &SpeakerRow::follow);
    // Brings in what the constructor has not set itself: the placeholder, the accessible name and
    // whether the remove button shows.
    follow();
}

// Copies the tag's present state into the row's widgets. It can run any number of times, since it
// reads everything afresh and sends nothing to the list.
void SpeakerRow::follow()
{
    const QString content = m_tag->content();
    // A field being typed in is left alone, because setText would move the cursor to the end in
    // the middle of a word.
    if (m_name->text() != content && !m_name->hasFocus())
        m_name->setText(content);
    // When the user clears the field while the tag still holds a name, that name shows through as
    // the placeholder.
    m_name->setPlaceholderText(content);
    // Read out and found by the name it holds.
    m_name->setAccessibleName(content);
    m_avatar->setContent(content);
    m_avatar->setColor(m_tag->color());
    m_remove->setVisible(!m_tag->isUnknown());
}

SpeakerColorPickerView* SpeakerRow::colorPicker() const
{
    // Null before the first opening and again once the popover is deleted, since the QPointer
    // clears itself.
    return m_picker;
}

void SpeakerRow::openColorPicker()
{
    // The QPointer clears when the closed popover is deleted, so this stops a second popover yet
    // allows a later one.
    if (m_popover)
        return;
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("SpeakerColorPopover"));
    // Closing a popup only hides it by default; with this attribute it is deleted, which resets
    // m_popover and m_picker.
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    m_popover->setFrameShape(QFrame::StyledPanel);
    auto* box = new QVBoxLayout(m_popover);
    box->setContentsMargins(0, 0, 0, 0);
    m_picker = new SpeakerColorPickerView(m_tag->color(), m_popover);
    box->addWidget(m_picker);
    connect(m_picker, &SpeakerColorPickerView::colorSelected, this, [this](const QColor& color) {
        m_list.recolour(m_tag, color);
        // Tested again because whatever the list call sets off has already run by now and may have
        // closed the popover.
        if (m_popover)
            m_popover->close();
    });
    // Beside the badge, on its trailing side.
    const QPoint anchor = m_avatar->mapToGlobal(QPoint(m_avatar->width() + 4, -12));
    // The popover takes its layout's size before it is placed, so it does not appear at a default
    // size first. The anchor lies 4 pixels past the badge's right edge and 12 above its top.
    m_popover->adjustSize();
    m_popover->move(anchor);
    m_popover->show();
}

// ---- sidebar ----

SpeakersSidebar::SpeakersSidebar(Model::TranscribeJobPtr job, ::Settings* settings, QWidget* parent)
    : QWidget(parent)
    , m_job(std::move(job))
    , m_list(m_job->transcript(), m_job->store())
{
    // The initialisers read m_job rather than the moved-from parameter, so m_job has to stay
    // declared before m_list.
    setObjectName(QStringLiteral("SpeakersSidebar"));
    // A child widget does not paint a background by default; this fills the panel with the window
    // colour.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // ---- header ----
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 14, 16, 14);
    header->addWidget(headline(tr("Speakers"), this));
    header->addStretch(1);
    m_close
        = symbolButton(QStringLiteral("CloseSidebarButton"), QStringLiteral("xmark"), tr("Close sidebar"), 12, this);
    header->addWidget(m_close);
    column->addLayout(header);
    column->addWidget(divider(this));

    // ---- the scrolled column ----
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, so long texts wrap instead of running under the edge,
    // where no horizontal bar could reach them.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    auto* items = new QVBoxLayout(page);
    // The column keeps 16 points off either side; the line before the
    // detection panel spans the whole panel.
    items->setContentsMargins(0, 16, 0, 16);
    items->setSpacing(20);

    auto* manual = new QVBoxLayout;
    manual->setContentsMargins(16, 0, 16, 0);
    manual->setSpacing(12);
    auto* manualHeader = new QHBoxLayout;
    manualHeader->addWidget(SidebarWidgets::sectionHeadline(tr("Manual"), page));
    manualHeader->addStretch(1);
    m_add = symbolButton(
        QStringLiteral("AddSpeakerButton"), QStringLiteral("plus.circle.fill"), tr("Add new speaker"), 18, page);
    manualHeader->addWidget(m_add);
    manual->addLayout(manualHeader);

    m_empty = new QWidget(page);
    m_empty->setObjectName(QStringLiteral("SpeakersEmptyState"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 20, 0, 20);
    empty->setSpacing(8);
    auto* icon = new QLabel(m_empty);
    icon->setPixmap(Styles::symbolIcon(QStringLiteral("person.2.slash"), style()).pixmap(24, 24, QIcon::Disabled));
    icon->setAlignment(Qt::AlignCenter);
    empty->addWidget(icon);
    auto* none = new QLabel(tr("No speakers defined"), m_empty);
    none->setForegroundRole(QPalette::PlaceholderText);
    none->setAlignment(Qt::AlignCenter);
    empty->addWidget(none);
    auto* hint = new QLabel(tr("Add speakers manually or use auto-detection below"), m_empty);
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    hint->setFont(small);
    empty->addWidget(hint);
    manual->addWidget(m_empty);

    m_rowsBox = new QFrame(page);
    m_rowsBox->setObjectName(QStringLiteral("SpeakersList"));
    // The id selector keeps the background on this frame and off the rows inside it. It has to
    // match the object name set just above.
    m_rowsBox->setStyleSheet(QStringLiteral("#SpeakersList { background: palette(midlight); border-radius: 8px; }"));
    m_rows = new QVBoxLayout(m_rowsBox);
    m_rows->setContentsMargins(8, 8, 8, 8);
    m_rows->setSpacing(2);
    manual->addWidget(m_rowsBox);
    items->addLayout(manual);

    m_split = new QPushButton(
        Styles::symbolIcon(QStringLiteral("arrow.left.arrow.right"), style()), tr("Split by Channels"), page);
    m_split->setObjectName(QStringLiteral("SplitByChannelsButton"));
    auto* splitRow = new QHBoxLayout;
    splitRow->setContentsMargins(16, 0, 16, 0);
    splitRow->addWidget(m_split);
    splitRow->addStretch(1);
    items->addLayout(splitRow);
    items->addWidget(divider(page));

    m_detection = new Diarization::SidebarView(m_job, settings, page);
    m_detection->setObjectName(QStringLiteral("SpeakerDetectionPanel"));
    auto* detectionRow = new QHBoxLayout;
    detectionRow->setContentsMargins(16, 0, 16, 0);
    detectionRow->addWidget(m_detection);
    items->addLayout(detectionRow);
    items->addStretch(1);
    // The page is handed over with its layout already in place, which QScrollArea needs in order
    // to show it. The scroll area owns the page from here on.
    scroll->setWidget(page);
    column->addWidget(scroll, 1);

    // Only the job's flag is changed; the panel does not hide itself here.
    connect(m_close, &QToolButton::clicked, this, [this] { m_job->setManageSpeakers(false); });
    connect(m_add, &QToolButton::clicked, this, [this] { m_list.add(); });
    connect(m_split, &QPushButton::clicked, this, &SpeakersSidebar::askToSplit);
    connect(&m_list, &SpeakerList::changed, this, &SpeakersSidebar::rebuild);
    connect(m_job->audio(), &Audio::AudioMap::itemsChanged, this, &SpeakersSidebar::followLayout);
    // The signals tell of later changes only, so both methods run once for the starting state.
    rebuild();
    followLayout();
}

SpeakersSidebar::~SpeakersSidebar() = default;

QList<SpeakerRow*> SpeakersSidebar::rows() const
{
    // The separators are plain widgets and do not match the type. Rows come in the order rebuild()
    // made them, which is from top to bottom.
    return m_rowsBox->findChildren<SpeakerRow*>(Qt::FindDirectChildrenOnly);
}

QMessageBox* SpeakersSidebar::splitAlert() const
{
    return m_alert;
}

void SpeakersSidebar::rebuild()
{
    const QList<Model::TagPtr> visible = m_list.visibleTags();
    // The ids decide whether rows are remade. With A and B shown, renaming B gives the same list
    // and keeps both rows, while adding C or swapping A and B replaces them all.
    QList<QUuid> ids;
    for (const Model::TagPtr& tag : visible)
        ids.append(tag->id());
    // Set before the early return below: with no speakers at the first run the two id lists are
    // both empty, yet the empty state still has to show.
    m_empty->setVisible(visible.isEmpty());
    m_rowsBox->setVisible(!visible.isEmpty());
    // Names and colours follow in the rows; only a new order or set of
    // speakers makes the rows anew, so a name being typed keeps its field.
    if (ids == m_shownIds)
        return;
    m_shownIds = ids;
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        // Deletion is deferred because this can run inside a signal from one of these rows, such
        // as a click on its remove button, and that row must outlast its own handler.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        // takeAt gives up ownership of the layout item, which is separate from the widget it held.
        delete item;
    }
    for (qsizetype i = 0; i < visible.size(); ++i) {
        auto* row = new SpeakerRow(m_list, visible.at(i), m_rowsBox);
        m_rows->addWidget(row);
        // Lines go between rows and not after the last: three speakers give three rows and two
        // lines.
        if (i + 1 < visible.size()) {
            auto* line = new QWidget(m_rowsBox);
            auto* indent = new QHBoxLayout(line);
            indent->setContentsMargins(32, 0, 0, 0);
            indent->addWidget(divider(line));
            m_rows->addWidget(line);
        }
    }
}

void SpeakersSidebar::followLayout()
{
    m_split->setVisible(SpeakerList::hasRecordingLayout(m_job->audio()->tracks()));
}

void SpeakersSidebar::askToSplit()
{
    // One question at a time; the pointer clears when the closed alert is deleted.
    if (m_alert)
        return;
    m_alert = new QMessageBox(QMessageBox::Warning, tr("Split by Channels"),
        tr("This will replace all existing speaker assignments with channel-based split (Microphone and System)."),
        QMessageBox::NoButton, this);
    m_alert->setTextFormat(Qt::PlainText);
    m_alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* split = m_alert->addButton(tr("Split"), QMessageBox::DestructiveRole);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    // Only the "Split" button leads to the split. Cancelling or dismissing the alert leaves the
    // assignments as they are.
    connect(m_alert, &QMessageBox::buttonClicked, this, [this, split](QAbstractButton* button) {
        if (button == split)
            m_list.splitByChannels();
    });
    // open() returns at once, so the answer arrives through the connection above and not as a
    // result here.
    m_alert->open();
}

} // namespace TranscriptView
