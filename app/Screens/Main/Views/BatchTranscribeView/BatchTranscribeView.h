#pragma once

#include "Screens/Main/Views/BatchTranscribeView/MediaListSheet.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class BatchFileRowDelegate;
class MediaDropArea;
class QCheckBox;
class QGraphicsOpacityEffect;
class QListView;
class QMimeData;
class QPushButton;
class QToolButton;
class Settings;
class Sheet;

namespace Model {
class BatchFilesModel;
class BatchTranscribe;
class Main;
} // namespace Model

namespace Styles {
class StyledButton;
}

// The batch window's content: the file list (or the empty box inviting to
// add files), the export toggle, "Reset" and "Batch Transcribe" or
// "Cancel", and the format menu for the sheet's toolbar. The whole content
// is a drop target for media files.
class BatchTranscribeView : public QWidget {
    Q_OBJECT
public:
    // Works on `batch`; a new batch with the real dialogs when none is given.
    BatchTranscribeView(Model::Main& main, Settings& settings, std::unique_ptr<Model::BatchTranscribe> batch = nullptr,
        QWidget* parent = nullptr);
    ~BatchTranscribeView() override;

    // The sheet "Batch Transcribe" over `parent`, shown; it deletes itself
    // when closed and then turns off the interface model's flag. Items the
    // main window handed over join the list as it opens.
    static Sheet* present(Model::Main& main, Settings& settings, QWidget* parent,
        std::unique_ptr<Model::BatchTranscribe> batch = nullptr);
    // Presents the sheet over `parent` each time the interface model's flag
    // turns on, and closes it when the flag turns off.
    static void presentWhileShown(Model::Main& main, Settings& settings, QWidget* parent);

    Model::BatchTranscribe& batch() const { return *m_batch; }
    // The format menu; the sheet's toolbar takes it.
    QWidget* toolbar() const { return m_toolbar; }
    MediaDropArea* dropArea() const { return m_dropArea; }
    QListView* fileList() const { return m_pages.list; }
    BatchFileRowDelegate* rowDelegate() const { return m_delegate; }

    // Hands a drop to the loader; each file it yields joins the list.
    void handleDrop(const QMimeData* data);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeBody();
    QWidget* makeToolbar();
    void update();

    QPointer<Model::Main> m_main;
    std::unique_ptr<Model::BatchTranscribe> m_batch;
    Model::BatchFilesModel* m_rows = nullptr;
    MediaDropArea* m_dropArea = nullptr;
    MediaListSheet::ListPages m_pages;
    BatchFileRowDelegate* m_delegate = nullptr;
    QCheckBox* m_exportToggle = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_transcribe = nullptr;
    Styles::StyledButton* m_cancel = nullptr;
    QWidget* m_toolbar = nullptr;
    QToolButton* m_formatSelector = nullptr;
    QGraphicsOpacityEffect* m_selectorOpacity = nullptr;
    bool m_handedOver = false;
};
