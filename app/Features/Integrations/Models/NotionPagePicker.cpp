/*
 * Takes a Notion secret, fetches the pages it reaches and writes the secret and the chosen page
 * into the sheet's working copy. appear() reads that copy first; after that setSecret() and
 * choosePage() each read the record afresh, alter their own fields and hand it back, so the other
 * fields survive. Both appear() and setSecret() go through load(), which cancels the request
 * before it and raises the generation that its callbacks compare.
 */
#include "Features/Integrations/Models/NotionPagePicker.h"

#include "Features/Integrations/Models/ConfigurationController.h"
#include "Models/Settings/Integrations/Settings.h"
#include "Features/Integrations/Services/Service.h"

#include "Core/Error.h"

#include <QTextBoundaryFinder>

namespace Integrations {

namespace {

// Counts grapheme clusters by stepping from boundary to boundary until -1: "abc" stops at 1, 2 and
// 3 and gives 3, empty text gives 0. An emoji with a skin tone takes four UTF-16 units, yet counts
// as one here.
int perceivedLength(const QString& text)
{
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (boundaries.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

NotionPagePicker::NotionPagePicker(ConfigurationController& sheet, Fetch fetch, QObject* parent)
    : QObject(parent)
    , m_sheet(sheet)
    , m_fetch(std::move(fetch))
{
    if (!m_fetch) {
        Settings* settings = &sheet.settings();
        m_fetch = [settings](const QString& secret) { return Service::shared().fetchNotionPages(secret, *settings); };
    }
}

NotionConfig NotionPagePicker::record() const
{
    const auto* notion = std::get_if<NotionConfig>(&m_sheet.workingCopy());
    // The fallback is an empty record; a sheet made for another provider would refuse it in
    // setWorkingCopy().
    return notion ? *notion : NotionConfig{};
}

void NotionPagePicker::appear()
{
    const NotionConfig stored = record();
    m_secret = stored.integrationSecret;
    m_selectedPageId = stored.parentPageId;
    Q_EMIT changed();
    if (!m_secret.isEmpty())
        load();
}

void NotionPagePicker::setSecret(const QString& typed)
{
    // The comparison uses the untrimmed text, so a blank added at the end counts as an edit and
    // loads again.
    if (typed == m_secret)
        return;
    m_secret = typed;
    NotionConfig edited = record();
    edited.integrationSecret = typed.trimmed();
    m_sheet.setWorkingCopy(edited);
    // With a limit of 11, ten characters end here and eleven go on to load(). The length is taken
    // after trimming, so blanks at the ends do not help to reach it.
    if (perceivedLength(edited.integrationSecret) < shortestSecret) {
        // What an older secret still loads belongs to no secret shown.
        ++m_generation;
        m_running.cancel();
        m_loading = false;
        m_pages.clear();
        m_error.clear();
        Q_EMIT changed();
        return;
    }
    // No signal is needed on this path, since load() emits changed() once the loading state is
    // set.
    load();
}

void NotionPagePicker::choosePage(const QString& id)
{
    if (id == m_selectedPageId)
        return;
    m_selectedPageId = id;
    NotionConfig edited = record();
    edited.parentPageId = id;
    // The old title is cleared before the search, so an empty id or one that is not among the
    // loaded pages cannot keep the title of the page chosen before.
    edited.parentPageTitle.reset();
    for (const NotionPage& page : std::as_const(m_pages)) {
        if (page.id == id) {
            edited.parentPageTitle = page.title;
            break;
        }
    }
    m_sheet.setWorkingCopy(edited);
    Q_EMIT changed();
}

void NotionPagePicker::load()
{
    const QString secret = m_secret.trimmed();
    if (secret.isEmpty())
        return;
    // The generation rises before the cancel, so whatever the stopped request still reports
    // already counts as old.
    const quint64 generation = ++m_generation;
    m_running.cancel();
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    m_running = m_fetch(secret);
    // The picker receives: a form closed meanwhile stops the request.
    m_running.onReceive(
        this,
        [this, generation](const QList<NotionPage>& pages) {
            if (generation != m_generation)
                return;
            m_pages = pages;
            m_loading = false;
            // Read when the answer arrives and not when the request began, because the user may
            // have picked another page meanwhile. If the stored page is not in the list, the
            // selection stays as it is.
            const QString stored = record().parentPageId;
            if (!stored.isEmpty()) {
                for (const NotionPage& page : pages) {
                    if (page.id == stored) {
                        m_selectedPageId = stored;
                        break;
                    }
                }
            }
            Q_EMIT changed();
        },
        [this, generation](std::exception_ptr error) {
            // A null error is the ordinary end of the channel; the pages were already taken in
            // above.
            if (!error || generation != m_generation)
                return;
            m_loading = false;
            m_error = QStringLiteral("Failed to load pages: ") + Core::messageOf(error);
            Q_EMIT changed();
        });
}

} // namespace Integrations
