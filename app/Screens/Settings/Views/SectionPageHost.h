#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// Holds a page made over one section of the root settings and makes it
// again when the root replaces that section, so the page never outlives the
// object it edits.
class SectionPageHost : public QWidget {
    Q_OBJECT

public:
    using Make = std::function<QWidget*()>;

    // `changed` is the root's signal for the section.
    template <typename Root, typename Signal>
    SectionPageHost(Root* root, Signal changed, Make make, QWidget* parent = nullptr)
        : SectionPageHost(std::move(make), parent)
    {
        connect(root, changed, this, &SectionPageHost::rebuild);
    }

    QWidget* content() const { return m_content; }
    // Makes the page again (the root replaced another object it uses).
    void rebuild();

private:
    SectionPageHost(Make make, QWidget* parent);

    Make m_make;
    QPointer<QWidget> m_content;
};
