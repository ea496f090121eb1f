#pragma once

#include "Screens/Main/Views/BatchTranscribeView/MediaListSheet.h"

#include <QWidget>

#include <memory>

class MediaDropArea;
class MixRowDelegate;
class QComboBox;
class QListView;
class QMimeData;
class QPushButton;
class Settings;
class Sheet;

namespace Model {
class Main;
class MixAndTranscribe;
class MixFilesModel;
} // namespace Model

// The mix sheet's content: the recordings to combine (or the empty box
// inviting to add them), "Align files by" start or finish, "Reset" and
// "Mix & Transcribe". The whole content is a drop target for media files.
class MixAndTranscribeView : public QWidget {
    Q_OBJECT
public:
    MixAndTranscribeView(Model::Main& main, Settings& settings, std::unique_ptr<Model::MixAndTranscribe> mix = nullptr,
        QWidget* parent = nullptr);
    ~MixAndTranscribeView() override;

    // The sheet "Mix & Transcribe" over `parent`, shown; it closes once the
    // job is current, deletes itself when closed and then turns off the
    // interface model's flag.
    static Sheet* present(
        Model::Main& main, Settings& settings, QWidget* parent, std::unique_ptr<Model::MixAndTranscribe> mix = nullptr);
    // Presents the sheet over `parent` each time the interface model's flag
    // turns on, and closes it when the flag turns off.
    static void presentWhileShown(Model::Main& main, Settings& settings, QWidget* parent);

    Model::MixAndTranscribe& mix() const { return *m_mix; }
    MediaDropArea* dropArea() const { return m_dropArea; }
    QListView* fileList() const { return m_pages.list; }

    void handleDrop(const QMimeData* data);

Q_SIGNALS:
    // The job is current: the sheet may close.
    void finished();

private:
    QWidget* makeBody();
    void update();

    std::unique_ptr<Model::MixAndTranscribe> m_mix;
    Model::MixFilesModel* m_rows = nullptr;
    MediaDropArea* m_dropArea = nullptr;
    MediaListSheet::ListPages m_pages;
    MixRowDelegate* m_delegate = nullptr;
    QComboBox* m_alignment = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_mixButton = nullptr;
};
