#pragma once

#include <QString>

namespace Store {

// The kind of an artefact: its label prefixes both of the artefact's file
// names ("or_<id>.m4a", "or_<id>_m4a.plist") and finds the artefacts of the
// kind again.
class ArtefactKind {
public:
    const QString& label() const { return m_label; }

protected:
    explicit ArtefactKind(QString label)
        : m_label(std::move(label))
    {
    }

private:
    QString m_label;
};

// The copies of a job's input media.
class OriginalArtefactKind final : public ArtefactKind {
public:
    OriginalArtefactKind()
        : ArtefactKind(QStringLiteral("or"))
    {
    }
};

// Any other kind, such as "track" or "mux".
class CustomArtefactKind final : public ArtefactKind {
public:
    explicit CustomArtefactKind(QString label)
        : ArtefactKind(std::move(label))
    {
    }
};

} // namespace Store
