/*
 * Supplies the shared parts of a sheet that lists media files: its two pages, the route from a
 * drop into the file list, the sheet itself and its link to a flag of the interface model. That
 * link runs both ways: the flag opens and closes the sheet through `presentWhileShown`, and a
 * sheet that finishes clears the flag through the handler set in `makeSheet`.
 */
#include "Screens/Main/Views/BatchTranscribeView/MediaListSheet.h"

#include "Views/Components/Sheet.h"
#include "Views/Styles/Symbols.h"

#include "Screens/Main/Models/Main.h"
#include "Screens/Main/Models/MediaFileList.h"
#include "Utilities/Handlers/Handlers.h"

#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>

namespace MediaListSheet {

// The indexes follow the order in which `makeListPages` adds the pages: 0 is the box, 1 the list.
void ListPages::showCurrent(const Model::MediaFileList& files) const
{
    stack->setCurrentIndex(files.urls().isEmpty() ? 0 : 1);
}

// `parent` must not be null, as its style supplies the icons. The list does not own `rows`, so the
// caller keeps the model alive. With `names` as "batch", the list is called "batchFileList".
ListPages makeListPages(
    Model::MediaFileList& files, QAbstractItemModel* rows, const QString& invite, const QString& names, QWidget* parent)
{
    ListPages pages;
    pages.stack = new QStackedWidget(parent);

    pages.emptyBox = new QFrame(pages.stack);
    pages.emptyBox->setFrameShape(QFrame::StyledPanel);
    pages.emptyBox->setFixedHeight(150);
    auto* emptyColumn = new QVBoxLayout(pages.emptyBox);
    emptyColumn->addStretch();
    pages.invite = new QLabel(invite, pages.emptyBox);
    pages.invite->setTextFormat(Qt::PlainText);
    pages.invite->setAlignment(Qt::AlignCenter);
    pages.invite->setForegroundRole(QPalette::PlaceholderText);
    emptyColumn->addWidget(pages.invite);
    emptyColumn->addSpacing(8);
    pages.addFiles = new QPushButton(
        Styles::symbolIcon(QStringLiteral("plus"), parent->style()), QObject::tr("Add files"), pages.emptyBox);
    pages.addFiles->setObjectName(names + QStringLiteral("AddFilesButton"));
    pages.addFiles->setToolTip(QObject::tr("Add files"));
    emptyColumn->addWidget(pages.addFiles, 0, Qt::AlignCenter);
    emptyColumn->addStretch();
    pages.stack->addWidget(pages.emptyBox);

    auto* listed = new QWidget(pages.stack);
    auto* listColumn = new QVBoxLayout(listed);
    listColumn->setContentsMargins(0, 0, 0, 0);
    pages.list = new QListView(listed);
    pages.list->setObjectName(names + QStringLiteral("FileList"));
    pages.list->setModel(rows);
    pages.list->setSelectionMode(QAbstractItemView::NoSelection);
    // The view measures one row and uses that size for all, so the delegate must give every row
    // the same height.
    pages.list->setUniformItemSizes(true);
    // Without tracking, the view gets mouse moves only while a button is held.
    pages.list->setMouseTracking(true);
    listColumn->addWidget(pages.list, 1);
    pages.addMoreFiles = new QPushButton(
        Styles::symbolIcon(QStringLiteral("plus.circle.fill"), parent->style()), QObject::tr("Add more files"), listed);
    pages.addMoreFiles->setObjectName(names + QStringLiteral("AddMoreFilesButton"));
    pages.addMoreFiles->setToolTip(QObject::tr("Add more files"));
    pages.addMoreFiles->setFlat(true);
    listColumn->addWidget(pages.addMoreFiles, 0, Qt::AlignLeft);
    pages.stack->addWidget(listed);

    for (QPushButton* add : {pages.addFiles, pages.addMoreFiles})
        QObject::connect(add, &QPushButton::clicked, &files, &Model::MediaFileList::addFilesFromPanel);
    return pages;
}

// `files` is captured by reference, so `context` must not outlive it.
void handleDrop(const QMimeData& data, Model::MediaFileList& files, QObject* context)
{
    // One result per item: its first usable address, or one failure.
    Handlers::handle(
        Handlers::providers(data), true, context, [&files](const QUrl& url) { files.dropped(url); },
        [&files](Handlers::Errors) { files.dropFailed(); });
}

Sheet* makeSheet(QWidget* content, QWidget* toolbar, const QString& title, const QString& objectName, Model::Main& main,
    void (Model::Main::*setShown)(bool), QWidget* parent)
{
    auto* sheet = new Sheet(content, toolbar, true, title, parent);
    sheet->setObjectName(objectName);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setMinimumWidth(minimumWidth);
    // The model may be gone by the time the sheet finishes, so the handler checks a guarded
    // pointer.
    QPointer<Model::Main> model(&main);
    // `finished` comes for accepting and rejecting alike, so each way of ending the dialog clears
    // the flag.
    QObject::connect(sheet, &QDialog::finished, sheet, [model, setShown] {
        if (model)
            (model->*setShown)(false);
    });
    return sheet;
}

// Only changes are followed: a flag that is already on at this call opens nothing until it
// changes.
void presentWhileShown(Model::Main& main, void (Model::Main::*changed)(), bool (Model::Main::*isShown)() const,
    QWidget* parent, std::function<Sheet*()> present)
{
    // The lambda's captures are const, so the pointer to the open sheet sits behind a shared one.
    // The QPointer clears itself when the sheet is deleted, which lets the next turn of the flag
    // present again.
    auto shown = std::make_shared<QPointer<Sheet>>();
    QObject::connect(&main, changed, parent, [&main, isShown, present = std::move(present), shown] {
        const bool on = (main.*isShown)();
        if (on && !*shown)
            *shown = present();
        else if (!on && *shown && (*shown)->isVisible())
            (*shown)->reject();
    });
}

} // namespace MediaListSheet
