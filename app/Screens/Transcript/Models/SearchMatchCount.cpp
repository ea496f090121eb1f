/*
 * Keeps a count of search matches up to date by recounting on each signal that can alter it, and
 * announces only a different number.
 */
#include "Screens/Transcript/Models/SearchMatchCount.h"

#include "Models/TrascribeJob/Transcript/SearchMatcher.h"

namespace TranscriptView {

SearchMatchCount::SearchMatchCount(Model::TranscriptPtr transcript, QObject* parent)
    : QObject(parent)
    , m_transcript(std::move(transcript))
{
    using Model::Transcript;
    for (const auto signal : {&Transcript::plainChanged, &Transcript::searchTextChanged, &Transcript::matchCaseChanged,
             &Transcript::matchWholeWordsChanged})
        connect(m_transcript.get(), signal, this, &SearchMatchCount::recount);
    // Nobody can be connected yet, so an owner reads count() for the first value.
    recount();
}

QString SearchMatchCount::text(qsizetype count)
{
    return QStringLiteral("%1 matches").arg(count);
}

void SearchMatchCount::recount()
{
    // An empty search counts as 0 without asking the matcher.
    const qsizetype count = m_transcript->searchText().isEmpty()
        ? 0
        : Model::countSearchMatches(m_transcript->plain(), m_transcript->searchText(), m_transcript->matchCase(),
            m_transcript->matchWholeWords());
    if (count == m_count)
        return;
    m_count = count;
    Q_EMIT countChanged();
}

} // namespace TranscriptView
