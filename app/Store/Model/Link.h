#pragma once

#include <QHashFunctions>
#include <QString>

namespace Store {

// A link between two artefacts of a job, kept in the metadata file of the
// artefact it starts from: under its label, the metadata files of the
// linked artefacts in the order the links were made. Following a
// `SingleLink` gives the first linked artefact, a `ListLink` all of them.
class Link {
public:
    const QString& label() const { return m_label; }

    friend bool operator==(const Link& a, const Link& b) { return a.m_label == b.m_label; }

protected:
    explicit Link(QString label)
        : m_label(std::move(label))
    {
    }

private:
    QString m_label;
};

inline size_t qHash(const Link& link, size_t seed = 0) noexcept
{
    return qHash(link.label(), seed);
}

class SingleLink : public Link {
protected:
    using Link::Link;
};

class ListLink : public Link {
protected:
    using Link::Link;
};

// From a derived artefact to the artefact it was cut from.
class SourceLink final : public SingleLink {
public:
    SourceLink()
        : SingleLink(QStringLiteral("source"))
    {
    }
};

// From a transcoding to the artefact it was converted from.
class OriginalLink final : public SingleLink {
public:
    OriginalLink()
        : SingleLink(QStringLiteral("original"))
    {
    }
};

// From an artefact to its converted audio.
class TranscodingLink final : public SingleLink {
public:
    TranscodingLink()
        : SingleLink(QStringLiteral("transcodings"))
    {
    }
};

// A link under any label, such as "track".
class LabledLink final : public ListLink {
public:
    explicit LabledLink(QString label)
        : ListLink(std::move(label))
    {
    }
};

} // namespace Store
