#pragma once

#include <QString>

#include <functional>

class QAbstractItemModel;
class QFrame;
class QLabel;
class QListView;
class QMimeData;
class QObject;
class QPushButton;
class QStackedWidget;
class QWidget;
class Sheet;

namespace Model {
class Main;
class MediaFileList;
} // namespace Model

// What the batch and the mix sheets build alike around their list of media
// files: the list over the box inviting to add files, the loading of drops,
// and the sheet that the interface model's flag opens and closes.
namespace MediaListSheet {

// The least width of the sheet and of its content.
constexpr int minimumWidth = 550;

// A stack of two pages: the box inviting to add files while nothing is
// listed, and the list of `rows` with "Add more files" under it.
struct ListPages {
    QStackedWidget* stack = nullptr;
    QFrame* emptyBox = nullptr;
    QLabel* invite = nullptr;
    QPushButton* addFiles = nullptr;
    QListView* list = nullptr;
    QPushButton* addMoreFiles = nullptr;

    // The box while `files` lists nothing, else the list.
    void showCurrent(const Model::MediaFileList& files) const;
};

// The two pages, the box saying `invite`. Both add buttons open the panel of
// `files`. Object names start with `names`: "<names>AddFilesButton",
// "<names>FileList" and "<names>AddMoreFilesButton".
ListPages makeListPages(Model::MediaFileList& files, QAbstractItemModel* rows, const QString& invite,
    const QString& names, QWidget* parent);

// Hands a drop to the loader: each item's first usable address joins
// `files`, an item without one is a failed drop. Nothing arrives once
// `context` is gone.
void handleDrop(const QMimeData& data, Model::MediaFileList& files, QObject* context);

// The dismissable sheet `title` around `content` and `toolbar` (may be
// null) over `parent`, named `objectName`, not shown yet. It deletes itself
// when closed and then turns the interface model's flag off through
// `setShown`.
Sheet* makeSheet(QWidget* content, QWidget* toolbar, const QString& title, const QString& objectName, Model::Main& main,
    void (Model::Main::*setShown)(bool), QWidget* parent);

// Calls `present` each time the interface model's flag `isShown` turns on
// (told by `changed`) while no sheet it made is open, and closes that sheet
// when the flag turns off. Stops with `parent`.
void presentWhileShown(Model::Main& main, void (Model::Main::*changed)(), bool (Model::Main::*isShown)() const,
    QWidget* parent, std::function<Sheet*()> present);

} // namespace MediaListSheet
