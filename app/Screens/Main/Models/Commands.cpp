/*
 * Builds the contents of the menu bar and the tray menu as plain value trees, and holds small
 * calculations for menu commands: font size, volume, speaker jumps and the text to print.
 * mainMenus reduces the focus to a set of flags, from which menusFor builds the menus.
 * keyboardShortcuts runs the same builder with every flag set and walks the resulting tree, so a
 * key added to a menu item is listed without a second table. Nothing is kept between calls: a menu
 * reflects the state passed in when it was built and has to be built again after that state
 * changes.
 */
#include "Screens/Main/Models/Commands.h"

#include "Features/Recording/Models/State.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/Transcript.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"
#include "Utilities/Extensions/AppInfo.h"

#include "Dorvel/TextUtils.h"

#include <cmath>
#include <limits>

namespace Commands {

Item Item::action(QString title, Id id, QKeySequence shortcut)
{
    Item item;
    item.title = std::move(title);
    item.id = id;
    item.shortcut = std::move(shortcut);
    return item;
}

// Title stays empty and id stays none, so only the kind tells a separator from other items.
Item Item::separator()
{
    Item item;
    item.kind = Kind::separator;
    return item;
}

Item Item::submenu(QString title, QList<Item> items)
{
    Item item;
    item.kind = Kind::submenu;
    item.title = std::move(title);
    item.items = std::move(items);
    return item;
}

// The empty list is spelled out as QList<Item>{} because a bare {} also fits the Id parameter and
// would select this overload again, recursing without end. The id is what tells the views which
// command is to fill the submenu.
Item Item::submenu(QString title, Id id)
{
    Item item = submenu(std::move(title), QList<Item>{});
    item.id = id;
    return item;
}

// A toggle keeps the action kind and differs only by its checkable flag, so code that switches on
// the kind treats it as an ordinary action.
Item Item::toggle(QString title, Id id, bool checked)
{
    Item item = action(std::move(title), id);
    item.checkable = true;
    item.checked = checked;
    return item;
}

Item Item::text(QString title)
{
    Item item;
    item.kind = Kind::text;
    item.title = std::move(title);
    return item;
}

namespace {

// Every speed entry shares the id setRate; the rate field is what tells them apart, so a handler
// must read it along with the id.
Item rateItem(const QString& title, float rate)
{
    Item item = Item::action(title, Id::setRate);
    item.rate = rate;
    return item;
}

QList<Item> controlsItems(bool jobShown)
{
    // A player can be published without a shown job. The menu then holds one line of plain text,
    // so it does not open empty.
    if (!jobShown)
        return {Item::text(QStringLiteral("No media player available"))};
    const QString times = QString(QChar(0x00D7));
    return {
        Item::action(QStringLiteral("Play/Pause"), Id::playPause, QKeySequence(Qt::Key_Space)),
        Item::action(QStringLiteral("Skip 30 secs"), Id::skipForward, QKeySequence(Qt::CTRL | Qt::Key_Right)),
        Item::action(QStringLiteral("Rewind 15 secs"), Id::rewind, QKeySequence(Qt::CTRL | Qt::Key_Left)),
        Item::separator(),
        Item::action(QStringLiteral("Skip to Next Speaker"), Id::nextSpeaker,
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right)),
        Item::action(QStringLiteral("Rewind to Previous Speaker"), Id::previousSpeaker,
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left)),
        Item::separator(),
        Item::action(QStringLiteral("Increase Volume"), Id::increaseVolume),
        Item::action(QStringLiteral("Decrease Volume"), Id::decreaseVolume),
        Item::separator(),
        Item::submenu(QStringLiteral("Speed"),
            {rateItem(QStringLiteral("0.5") + times, 0.5f), rateItem(QStringLiteral("0.75") + times, 0.75f),
                Item::separator(), rateItem(QStringLiteral("Normal      "), 1.0f), Item::separator(),
                rateItem(QStringLiteral("1.2") + times, 1.2f), rateItem(QStringLiteral("1.5") + times, 1.5f),
                rateItem(QStringLiteral("1.75") + times, 1.75f), rateItem(QStringLiteral("2") + times, 2.0f)}),
    };
}

// Converts seconds to whole milliseconds, dropping the fraction: 1.2345 gives 1234. Gives none for
// NaN, infinity and values outside the 64-bit range.
std::optional<std::int64_t> millis(double seconds)
{
    const double product = seconds * 1000.0;
    // Converting an out-of-range double to an integer is undefined behaviour, so the check must
    // come before the cast. The bounds are plus and minus 2^63: the upper one is excluded because
    // the largest int64 is 2^63 - 1, while the lower one is itself a valid int64.
    if (!std::isfinite(product) || product >= 9.2233720368547758e18 || product < -9.2233720368547758e18)
        return std::nullopt;
    return static_cast<std::int64_t>(product);
}

// Shared path of both speaker jumps: time to milliseconds, to the segments at that time, to the
// target segment, and back to seconds. The jump callable takes a segment id and may return null
// when there is no turn to go to. A target starting at 83500 ms gives 83.5.
template <typename Jump>
std::optional<double> speakerTime(const Model::Transcript& transcript, double currentTime, Jump jump)
{
    const auto at = millis(currentTime);
    if (!at)
        return std::nullopt;
    const auto covering = transcript.segments(*at);
    if (covering.isEmpty())
        return std::nullopt;
    // When several segments cover the time, the last one in the returned list is the starting
    // point of the jump.
    const Model::VisibleSegmentPtr target = jump(covering.last()->id());
    if (!target)
        return std::nullopt;
    return double(target->startTimeMillis()) / 1000.0;
}

// What of the focus decides which menus and items show.
struct Shown {
    // The main window shows its landing page, where recordings start.
    bool newRecording = false;
    // Follows the focused ShownJob, while transcriptMenu follows the model's current job; the two
    // come from different sources and may differ.
    bool job = false;
    bool player = false;
    bool transcriptMenu = false;
    // Has an effect only together with job, since Export is added inside that branch.
    bool exportAvailable = false;
    bool updateFeed = false;
};

// Menus are appended in the order they appear on the bar, and keyboardShortcuts lists its keys in
// this same order.
QList<Menu> menusFor(const Shown& focus, const SettingsSections::Transcript& transcript)
{
    QList<Menu> menus;
    QList<Item> application{Item::action(QStringLiteral("About ") + AppInfo::main().displayName(), Id::about),
        Item::separator(),
        Item::action(QStringLiteral("Settings\u2026"), Id::settings, QKeySequence(Qt::CTRL | Qt::Key_Comma))};
    if (focus.updateFeed)
        application.append(Item::action(QStringLiteral("Check for Updates..."), Id::checkForUpdates));
    application += QList<Item>{Item::action(QStringLiteral("Roadmap"), Id::roadmap), Item::separator(),
        Item::action(QStringLiteral("Quit"), Id::quit, QKeySequence(Qt::CTRL | Qt::Key_Q))};
    menus.append({QStringLiteral("Orvanta"), application});

    QList<Item> file;
    if (focus.newRecording)
        file += QList<Item>{Item::action(QStringLiteral("New Recording"), Id::newRecording), Item::separator()};
    file.append(Item::action(QStringLiteral("Open"), Id::open, QKeySequence(Qt::CTRL | Qt::Key_O)));
    if (focus.job) {
        // Only Export depends on the flag; the separator and Print follow for every shown job.
        if (focus.exportAvailable)
            file.append(Item::submenu(QStringLiteral("Export"), Id::exportJob));
        file.append(Item::separator());
        file.append(Item::action(QStringLiteral("Print"), Id::print, QKeySequence(Qt::CTRL | Qt::Key_P)));
    }
    menus.append({QStringLiteral("File"), file});

    menus.append({QStringLiteral("Edit"),
        {Item::action(QStringLiteral("Undo"), Id::undo, QKeySequence(Qt::CTRL | Qt::Key_Z)),
            Item::action(QStringLiteral("Redo"), Id::redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)),
            Item::separator(), Item::action(QStringLiteral("Cut"), Id::cut, QKeySequence(Qt::CTRL | Qt::Key_X)),
            Item::action(QStringLiteral("Copy"), Id::copy, QKeySequence(Qt::CTRL | Qt::Key_C)),
            Item::action(QStringLiteral("Paste"), Id::paste, QKeySequence(Qt::CTRL | Qt::Key_V)),
            Item::action(QStringLiteral("Select All"), Id::selectAll, QKeySequence(Qt::CTRL | Qt::Key_A)),
            Item::separator(), Item::action(QStringLiteral("Find..."), Id::find, QKeySequence(Qt::CTRL | Qt::Key_F)),
            Item::action(QStringLiteral("Find Next"), Id::findNext, QKeySequence(Qt::CTRL | Qt::Key_G)),
            Item::action(
                QStringLiteral("Find Previous"), Id::findPrevious, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G))}});

    if (focus.player)
        menus.append({QStringLiteral("Controls"), controlsItems(focus.job)});

    if (focus.transcriptMenu) {
        // The check marks are copied from the settings as the list is built, so a later change of
        // a setting shows only in newly built menus.
        menus.append({QStringLiteral("Transcript"),
            {Item::toggle(QStringLiteral("Show Speakers"), Id::showSpeakers, transcript.showSpeakers()),
                Item::toggle(QStringLiteral("Show Full Timestamp"), Id::showFullTimestamp, transcript.showEndTime()),
                Item::separator(),
                Item::submenu(QStringLiteral("Font Size"),
                    {Item::action(
                         QStringLiteral("Increase"), Id::increaseFontSize, QKeySequence(Qt::CTRL | Qt::Key_Plus)),
                        Item::action(
                            QStringLiteral("Decrease"), Id::decreaseFontSize, QKeySequence(Qt::CTRL | Qt::Key_Minus)),
                        Item::separator(),
                        Item::action(
                            QStringLiteral("Default Size"), Id::defaultFontSize, QKeySequence(Qt::CTRL | Qt::Key_0))}),
                Item::separator()}});
    }

    menus.append({QStringLiteral("Help"),
        {Item::action(QStringLiteral("Help Center"), Id::helpCenter),
            Item::action(QStringLiteral("Keyboard Shortcuts"), Id::keyboardShortcuts), Item::separator(),
            Item::action(QStringLiteral("Report an Issue"), Id::reportIssue),
            Item::action(QStringLiteral("Copy Logs to Clipboard"), Id::copyLogs), Item::separator(),
            Item::action(QStringLiteral("Suggest a Feature"), Id::suggestFeature)}});
    return menus;
}

// Walks the tree depth first. The menu name is passed down unchanged while the path grows:
// "Increase" inside "Font Size" is reached with the path "Font Size" and recorded as "Font Size ›
// Increase". Items without keys are skipped, and a submenu with no entries of its own, such as
// Export, adds nothing.
void collectShortcuts(const QString& menu, const QString& path, const QList<Item>& items, QList<Shortcut>& into)
{
    for (const Item& item : items) {
        const QString title = path.isEmpty() ? item.title : path + QStringLiteral(" \u203A ") + item.title;
        if (item.kind == Item::Kind::submenu)
            collectShortcuts(menu, title, item.items, into);
        else if (item.kind == Item::Kind::action && !item.shortcut.isEmpty())
            into.append({menu, title, item.shortcut});
    }
}

} // namespace

QList<Menu> mainMenus(const Focus& focus, const SettingsSections::Transcript& transcript)
{
    // The model may be null; both tests then give false, so neither New Recording nor the
    // Transcript menu appears.
    const bool jobOnScreen = focus.model && focus.model->currentJob();
    // Without a recorder there is no recording sheet to bring up.
    const bool canRecord = focus.model && focus.model->recordingManager();
    // Shown is filled by position, so these values must stay in the order of its fields. Several
    // are plain bools, and a swap would compile unnoticed. With a recorder and no current job, the
    // first is true and the fourth false.
    return menusFor(Shown{canRecord && !jobOnScreen, focus.transcribe != nullptr, focus.hasPlayer, jobOnScreen,
                        focus.exportAvailable, focus.updateFeed},
        transcript);
}

QList<Shortcut> keyboardShortcuts(const SettingsSections::Transcript& transcript)
{
    // Every menu as it is with a job and its player on screen, so the keys of
    // menus that come and go are listed too.
    QList<Shortcut> shortcuts;
    // Sets New Recording and the Transcript menu together, which mainMenus never does because they
    // need opposite states of the current job. The transcript settings affect only check marks,
    // which are not part of a Shortcut.
    for (const Menu& menu : menusFor(Shown{true, true, true, true, true, true}, transcript))
        collectShortcuts(menu.title, {}, menu.items, shortcuts);
    return shortcuts;
}

QList<Item> trayMenu(const TrayState& state)
{
    QList<Item> items;
    // Without a recorder the whole block is left out, its closing separator included, so the menu
    // starts at Settings.
    if (state.recorder) {
        const bool recording = state.recorder->kind == Recording::State::recording;
        const bool paused = state.recorder->kind == Recording::State::paused;
        if (recording)
            items.append(Item::action(QStringLiteral("Stop recording"), Id::stopRecording));
        else if (paused)
            items.append(Item::action(QStringLiteral("Resume recording"), Id::resumeRecording));
        else
            items.append(Item::action(QStringLiteral("New Voice recording"), Id::startRecording));
        // Tests whether panelVisible holds a value, not whether the panel is visible; the value
        // itself picks Hide or Show below. The check must precede the dereference.
        if ((recording || paused) && state.panelVisible) {
            items.append(Item::separator());
            items.append(Item::action(
                *state.panelVisible ? QStringLiteral("Hide recording panel") : QStringLiteral("Show recording panel"),
                Id::toggleRecordingPanel));
        }
        items.append(Item::separator());
    }
    items.append(Item::action(QStringLiteral("Settings"), Id::settings));
    if (state.updateFeed)
        items.append(Item::action(QStringLiteral("Check for Updates..."), Id::checkForUpdates));
    items.append(Item::separator());
    // Uses an id of its own, so a handler can tell this Quit from the one in the menu bar.
    items.append(Item::action(QStringLiteral("Quit"), Id::quitFromTray));
    return items;
}

// 18 becomes 22, while 38 would become 42 and is held at 40.
double increasedFontSize(double size)
{
    const double sum = size + 4;
    return sum > 40 ? 40 : sum;
}

// 18 becomes 14, while 12 would become 8 and is held at 10.
double decreasedFontSize(double size)
{
    const double difference = size - 4;
    return difference <= 10 ? 10 : difference;
}

float increasedVolume(float volume)
{
    return std::min(volume + 0.1f, 1.5f);
}

// 0.05 would fall to -0.05 and gives 0 instead. The clamp also catches small float rounding errors
// from repeated steps.
float decreasedVolume(float volume)
{
    const float difference = volume - 0.1f;
    return difference < 0 ? 0.0f : difference;
}

std::optional<double> nextSpeakerTime(const Model::Transcript& transcript, double currentTime)
{
    return speakerTime(transcript, currentTime, [&](const QString& id) { return transcript.nextSpeakerSegment(id); });
}

std::optional<double> previousSpeakerTime(const Model::Transcript& transcript, double currentTime)
{
    return speakerTime(
        transcript, currentTime, [&](const QString& id) { return transcript.previousSpeakerSegment(id); });
}

// Returns an empty string when the job has no transcript. Otherwise the job's justify setting
// picks the layout: the justified cells unified with the default delimiter, or the plain
// transcript.
QString printableText(const Model::ShownJob& job)
{
    const Model::Transcript* transcript = job.transcript();
    if (!transcript)
        return {};
    if (job.justify())
        return Dorvel::TextUtils::Cells::unify(transcript->justified(), Dorvel::TextUtils::DEFAULT_DELIMETER);
    return transcript->plain();
}

} // namespace Commands
