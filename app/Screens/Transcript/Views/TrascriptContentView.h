#pragma once

#include "Screens/Transcript/Models/EditorSettings.h"

#include "Models/TrascribeJob/Language.h"
#include "Models/TrascribeJob/TranscribeStatus.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QStackedLayout;

namespace Karvex {
class Client;
}

namespace TranscriptView {

class PlayerControl;
class SegmentListModel;
class SegmentMenus;
class SegmentsController;
class SegmentsView;
class TextView;

// The content of the transcript screen for one job: a notice for a failed,
// cancelled or empty finished job, else the transcript as the segment list
// or as running text (right to left for Arabic and Hebrew), with the player
// bar laid over its bottom-leading corner while no video pane is open.
class TrascriptContentView : public QWidget {
    Q_OBJECT

public:
    using Stage = Model::TranscribeStatus::Stage;

    // What the content shows.
    struct Choice {
        enum class Kind { notice, transcript };
        Kind kind = Kind::transcript;
        QString title;
        QString subtitle;

        friend bool operator==(const Choice&, const Choice&) = default;
    };
    // `failure` is the failed run's own message.
    static Choice choose(Stage stage, bool transcriptEmpty, const QString& failure = {});

    TrascriptContentView(Model::TranscriptPtr transcript, Model::TranscribeStatus* status, Model::Language* language,
        EditorSettings settings, PlayerControl* player, std::shared_ptr<Karvex::Client> client = nullptr,
        QWidget* parent = nullptr);
    ~TrascriptContentView() override;

    // The player bar, once there is one: laid over the content, for a
    // video job as for a sound one, since the video's own controls show
    // only while the pointer moves over the picture.
    void setPlayerBar(QWidget* bar);
    // Whether the video pane is collapsed to its bar above: the player bar
    // sits 5 pixels lower.
    void setBottomAdjustment(bool adjusted);
    // "segments" shows the list, anything else the running text.
    void setPresentation(const QString& presentation);
    // The job's justify flag: the running text as justified paragraphs, or
    // else as plain text.
    void setJustify(bool justify);
    // Next or previous match, answered by the presentation on screen.
    void handleSearchAction(Model::Transcript::SearchAction action);

    SegmentsView* segmentsView() const { return m_segments; }
    TextView* textView() const { return m_text; }
    QWidget* notice() const { return m_notice; }
    QWidget* currentContent() const;
    SegmentsController& controller() const { return *m_controller; }
    SegmentMenus& menus() const { return *m_menus; }
    // The widest the player bar may be: the text column's width.
    int contentWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void update();
    void placePlayerBar();

    Model::TranscriptPtr m_transcript;
    QPointer<Model::TranscribeStatus> m_status;
    QPointer<Model::Language> m_language;
    EditorSettings m_settings;
    std::unique_ptr<SegmentListModel> m_model;
    std::unique_ptr<SegmentsController> m_controller;
    std::unique_ptr<SegmentMenus> m_menus;
    QStackedLayout* m_stack;
    QWidget* m_notice;
    QLabel* m_title;
    QLabel* m_subtitle;
    SegmentsView* m_segments;
    TextView* m_text;
    QPointer<QWidget> m_playerBar;
    bool m_bottomAdjustment = false;
    QString m_presentation = QStringLiteral("segments");
};

} // namespace TranscriptView
