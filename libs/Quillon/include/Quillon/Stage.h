#pragma once

#include <QString>

namespace Quillon {

// A named step of an activity. A plain stage reports progress over the whole
// bar; a sub-stage maps its own 0…1 onto the share `ofSize` of the bar that
// starts where the progress stood when it was entered.
class Stage {
public:
    enum class Kind { Stage, Substage };

    static Stage stage(QString name) { return Stage(Kind::Stage, std::move(name), 0.0); }
    static Stage substage(QString name, double ofSize) { return Stage(Kind::Substage, std::move(name), ofSize); }

    Kind kind() const { return m_kind; }
    bool isSubstage() const { return m_kind == Kind::Substage; }
    const QString& name() const { return m_name; }
    // The share of the whole bar a sub-stage covers; 0 for a plain stage.
    double ofSize() const { return m_ofSize; }

    friend bool operator==(const Stage&, const Stage&) = default;

private:
    Stage(Kind kind, QString name, double ofSize)
        : m_kind(kind)
        , m_name(std::move(name))
        , m_ofSize(ofSize)
    {
    }

    Kind m_kind;
    QString m_name;
    double m_ofSize;
};

} // namespace Quillon
