/*
 * Shows a job's source in one of three forms, chosen once in the constructor: a web address, a
 * single file or a folding list of files. Presses on the rows run callbacks that go through the
 * SourceRow helpers with the opener and reveal functions given at construction, so a caller can
 * replace the desktop actions. File presses meet in revealFile(), which turns a returned message
 * into an alert. Nothing here follows later changes of the source; new information needs a new
 * view.
 */
#include "Screens/Transcript/Views/PropertiesSidebar/SourceRowView.h"

#include "Screens/Transcript/Models/TranscriptScreen.h"
#include "Views/Styles/Symbols.h"

#include <QAction>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace TranscriptView {

namespace {

QLabel* iconLabel(const QString& symbol, int size, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setPixmap(Styles::symbolIcon(symbol, parent->style()).pixmap(size, size));
    // The width is the same for 16 and 10 pixel symbols, so the texts beside them line up.
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // File names can hold markup characters; with the label's automatic format a name such as
    // "<b>a</b>.mp3" could be drawn as bold text instead of as it is.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// One line, shortened in the middle to the width it is given.
class MiddleElidedLabel : public QLabel {
public:
    MiddleElidedLabel(const QString& text, QWidget* parent)
        : QLabel(parent)
        , m_full(text)
    {
        setTextFormat(Qt::PlainText);
        // The layout disregards the text's own width, so the label takes what is left in the row,
        // and changing the text while resizing does not ask for another width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Screen readers get the whole text even while the drawn one is shortened.
        setAccessibleName(text);
        setForegroundRole(QPalette::Link);
        QLabel::setText(text);
    }

    // A minimum width of zero keeps a long name from forcing the row, and the sidebar with it,
    // wider; the height is still the font's.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Shortened from the full text each time, not from what is shown, so letters come back
        // when the row widens.
        QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()));
    }

private:
    QString m_full;
};

// A row that acts like a plain button: a click anywhere on it, or Space
// while it has the focus.
class PressableRow : public QWidget {
public:
    // An empty function is allowed: presses then do nothing until setAction() supplies one.
    PressableRow(std::function<void()> pressed, QWidget* parent)
        : QWidget(parent)
        , m_pressed(std::move(pressed))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    void setAction(std::function<void()> pressed) { m_pressed = std::move(pressed); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Labels inside the row let mouse events through to it, so a release over them counts too.
        // One outside the row does not, which lets the user drag away to cancel.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_pressed)
            m_pressed();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Return works like Space. Other keys, and these two while no action is set, go to the
        // base class.
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && m_pressed)
            m_pressed();
        else
            QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_pressed;
};

// Fills the row with a symbol, an optional caption and the value, which gets all the remaining
// width. The layout is returned so that a caller can append to it.
QHBoxLayout* labelRow(QWidget* row, const QString& symbol, const QString& caption, const QString& value, int spacing)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(iconLabel(symbol, 16, row));
    if (!caption.isEmpty())
        layout->addWidget(plainLabel(caption, row));
    layout->addWidget(new MiddleElidedLabel(value, row), 1);
    return layout;
}

} // namespace

SourceRowView::SourceRowView(
    const SourceInfo& info, QWidget* parent, SourceRow::Opener opener, SourceRow::Reveal reveal)
    : QWidget(parent)
    , m_opener(std::move(opener))
    , m_reveal(std::move(reveal))
{
    setObjectName(QStringLiteral("SourceRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    switch (SourceRow::presentationOf(info)) {
    case SourceRow::Presentation::url:
        column->addWidget(urlRow(info.address()));
        break;
    case SourceRow::Presentation::file:
        // first() needs a non-empty list, so this case counts on presentationOf() choosing it just
        // for a source that has a file.
        column->addWidget(fileRow(info.fileAddresses().first()));
        break;
    case SourceRow::Presentation::multipleFiles:
        column->addWidget(multipleFilesView(info.fileAddresses()));
        break;
    }
}

// Null again once the alert is closed, since closing deletes it and the guarded pointer clears
// itself.
QMessageBox* SourceRowView::errorAlert() const
{
    return m_alert;
}

void SourceRowView::openInBrowser(const QUrl& address)
{
    QDesktopServices::openUrl(address);
}

void SourceRowView::revealInFileManager(const QList<QUrl>& files)
{
    TranscriptScreen::revealInFileManager(files);
}

QWidget* SourceRowView::urlRow(const QUrl& address)
{
    QWidget* row;
    if (SourceRow::canOpen(address)) {
        // The address is captured by value because the parameter is a reference that may not
        // outlive this call, while the row is pressed much later.
        row = new PressableRow([this, address] { SourceRow::open(address, m_opener); }, this);
    } else {
        // Any other scheme stays text: nothing hands it to the desktop.
        row = new QWidget(this);
    }
    row->setObjectName(QStringLiteral("SourceURLRow"));
    const QString whole = SourceRow::absoluteString(address);
    row->setToolTip(whole);
    row->setAccessibleName(tr("URL"));
    row->setAccessibleDescription(whole);
    labelRow(row, QStringLiteral("link"), tr("URL"), SourceRow::urlValue(address), 10);
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is offered for addresses that cannot be opened as well. exec() blocks until it
    // closes, so the menu can live on the stack.
    connect(row, &QWidget::customContextMenuRequested, row, [row, address](const QPoint& at) {
        QMenu menu(row);
        QAction* copy = menu.addAction(Styles::symbolIcon(QStringLiteral("doc.on.doc"), row->style()), tr("Copy URL"));
        connect(copy, &QAction::triggered, row, [address] { SourceRow::copy(address); });
        menu.exec(row->mapToGlobal(at));
    });
    return row;
}

QWidget* SourceRowView::fileRow(const QUrl& file)
{
    auto* row = new PressableRow([this, file] { revealFile(file); }, this);
    row->setObjectName(QStringLiteral("SourceFileRow"));
    row->setToolTip(SourceRow::filePath(file));
    row->setAccessibleName(tr("File"));
    row->setAccessibleDescription(SourceRow::fileName(file));
    labelRow(row, QStringLiteral("folder"), tr("File"), SourceRow::fileName(file), 10);
    return row;
}

// The list is built before the header because the header's action needs it, but is placed below it
// in the column.
QWidget* SourceRowView::multipleFilesView(const QList<QUrl>& files)
{
    auto* group = new QWidget(this);
    group->setObjectName(QStringLiteral("SourceFilesGroup"));
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* content = new QWidget(group);
    content->setObjectName(QStringLiteral("SourceFilesList"));
    auto* entries = new QVBoxLayout(content);
    // The gap under the header belongs to the list itself, so it disappears with the list when
    // folded.
    entries->setContentsMargins(0, 16, 0, 0);
    entries->setSpacing(8);
    for (const QUrl& file : files) {
        auto* entry = new PressableRow([this, file] { revealFile(file); }, content);
        entry->setObjectName(QStringLiteral("SourceFileEntry"));
        entry->setToolTip(SourceRow::filePath(file));
        entry->setAccessibleName(SourceRow::fileName(file));
        auto* layout = labelRow(entry, QStringLiteral("doc"), QString(), SourceRow::fileName(file), 8);
        layout->addStretch(0);
        entries->addWidget(entry);
    }
    // Matches m_expanded, which starts false; an explicit hide also keeps the list hidden when its
    // parent is shown.
    content->hide();

    // The action comes later through setAction(), since it needs the chevron, which is itself a
    // child of this header.
    auto* header = new PressableRow({}, group);
    header->setObjectName(QStringLiteral("SourceFilesHeader"));
    header->setAccessibleName(tr("Source"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* label = new QHBoxLayout;
    label->setSpacing(10);
    label->addWidget(iconLabel(QStringLiteral("folder"), 16, header));
    label->addWidget(plainLabel(tr("Source"), header));
    label->addStretch(1);
    auto* count = plainLabel(SourceRow::filesCount(files.size()), header);
    count->setForegroundRole(QPalette::PlaceholderText);
    label->addWidget(count);
    row->addLayout(label, 1);
    QLabel* chevron = iconLabel(QStringLiteral("chevron.right"), 10, header);
    row->addWidget(chevron);
    header->setAction([this, content, chevron] {
        m_expanded = !m_expanded;
        content->setVisible(m_expanded);
        chevron->setPixmap(Styles::symbolIcon(
            m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), chevron->style())
                               .pixmap(10, 10));
    });
    column->addWidget(header);
    column->addWidget(content);
    return group;
}

void SourceRowView::revealFile(const QUrl& file)
{
    // A returned text is the message to show; no value means there is nothing to tell.
    const std::optional<QString> missing = SourceRow::reveal(file, m_reveal);
    if (!missing)
        return;
    // One alert at a time: m_alert is about to point to the new one, and the old one would stay up
    // out of reach of errorAlert().
    if (m_alert)
        m_alert->close();
    m_alert = new QMessageBox(QMessageBox::Warning, tr("Error"), *missing, QMessageBox::NoButton, this);
    m_alert->setTextFormat(Qt::PlainText);
    m_alert->addButton(tr("OK"), QMessageBox::RejectRole);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec(), so the alert has to outlive this call and is deleted
    // on closing instead.
    m_alert->open();
}

} // namespace TranscriptView
