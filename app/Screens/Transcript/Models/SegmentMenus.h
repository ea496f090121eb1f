#pragma once

#include "Models/Menus/MenuEntry.h"

#include "Models/TrascribeJob/Transcript/Transcript.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

namespace Karvex {
class Client;
}

namespace TranscriptView {

class SegmentsController;

// The context menus of the segment list as item lists with their actions:
// one segment's menu, the menu of a multiple selection, the speaker picker,
// and the punctuation repair. Main thread.
class SegmentMenus : public QObject {
    Q_OBJECT

public:
    // `client` is the language-model client; without one, "Improve
    // punctuation" stays disabled.
    explicit SegmentMenus(SegmentsController& controller, std::shared_ptr<Karvex::Client> client = nullptr,
        QObject* parent = nullptr);
    ~SegmentMenus() override;

    // The split sheet, once there is one; until then "Split" is disabled.
    void setSplitPresenter(std::function<void(const Model::VisibleSegmentPtr&)> present);

    // The menu for the ids the user acted on: one segment's, a multiple
    // selection's, or none.
    QList<MenuEntry> menuFor(const QSet<QString>& ids);
    QList<MenuEntry> forSegment(const Model::VisibleSegmentPtr& segment);
    QList<MenuEntry> forSelection(const QSet<QString>& ids);

    // One button per speaker, the first nine with Ctrl+1 to Ctrl+9.
    static QList<MenuEntry> speakerPicker(
        const QList<Model::TagPtr>& tags, const std::function<void(const Model::TagPtr&)>& onSelect);

    // "[start - end] speaker" and the text on the next line.
    static QString copyText(const Model::VisibleSegment& segment);
    // Several segments' copy texts in transcript order, a blank line apart.
    QString copyText(const QSet<QString>& ids) const;

    // Asks the language model to repair the segment's punctuation; the
    // answer is applied only while the segment still holds the text sent and
    // has no open editor. Completes when the answer was handled.
    QFuture<void> improvePunctuation(const Model::VisibleSegmentPtr& segment);

    // The instructions sent with the text.
    static QString punctuationInstructions();

private:
    const Model::TranscriptPtr& transcript() const;
    QList<Model::TagPtr> namedSpeakers() const;
    Model::TagPtr addSpeaker();
    void assign(const QSet<QString>& ids, const Model::TagPtr& tag);
    void trim(const QString& id, bool before);
    void deleteAndIgnore(const QString& id);

    SegmentsController& m_controller;
    std::shared_ptr<Karvex::Client> m_client;
    std::function<void(const Model::VisibleSegmentPtr&)> m_presentSplit;
};

} // namespace TranscriptView
