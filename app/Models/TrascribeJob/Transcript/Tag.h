#pragma once

#include "Store/Model/GenericTag.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

namespace Model {

// One speaker of a job: an id, the name shown and the colour it is drawn in.
// Every visible segment of the speaker refers to the same object, so a rename
// or recolouring shows everywhere at once. Main thread only; shared between
// the tag list and the segments through std::shared_ptr.
//
// A tag named exactly "Unknown" stands for "no speaker": it is drawn in gray
// and stored as the empty tag.
class Tag : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    // Coloured by the scheme: a named tag takes the next palette colour (the
    // counter is shared by every job of the process and wraps after eleven);
    // a tag named "Unknown" is gray and leaves the counter alone.
    Tag(QUuid id, QString content, QObject* parent = nullptr);

    static QString unknownName();
    // The gray of "no speaker", the one the store's empty tag carries.
    static QColor unknownColor();
    // The palette position the next named tag takes.
    static int currentColorIndex();

    QUuid id() const { return m_id; }
    QString content() const { return m_content; }
    void setContent(const QString& content);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    bool isUnknown() const { return m_content == unknownName(); }

    // What the store records for a segment of this speaker: the empty tag for
    // "Unknown", otherwise the id, the name and the colour packed 0xRRGGBBAA.
    Store::GenericTag storedValue() const;

Q_SIGNALS:
    void contentChanged();
    void colorChanged();

private:
    const QUuid m_id;
    QString m_content;
    QColor m_color;
};

using TagPtr = std::shared_ptr<Tag>;

} // namespace Model
