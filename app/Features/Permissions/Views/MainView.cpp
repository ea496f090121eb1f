/*
 * Builds the onboarding page and the sheet that carries it. The table rowTexts drives the page:
 * the constructor makes a box, a check mark and a button for each entry and appends them to three
 * lists, so one index fits the table and all three. The state itself lives in m_onboarding;
 * rebuild() copies it into the widgets after a button press and whenever `changed` is emitted.
 * present() wraps a view in a Sheet and keeps the model's shown flag in step with it.
 */
#include "Features/Permissions/Views/MainView.h"

#include "Features/Permissions/Models/Permissions.h"
#include "Services/Desktop/DesktopSession.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/Extensions/AppInfo.h"
#include "Views/Components/HelpButton.h"
#include "Views/Components/Sheet.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace Permissions {

namespace {

// Plain literals, put through tr() only when a view is built. The title has a second use as the
// object name of the row's button.
struct RowText {
    Kind kind;
    const char* title;
    const char* description;
    const char* button;
};

// In the words of a Linux desktop: what is missing and where it comes from.
const RowText rowTexts[] = {
    {Kind::microphone, "Microphone", "Dictation and recordings need a microphone source on the sound server", "Check Again"},
    {Kind::screen, "System audio",
        "Recording other applications needs the monitor source of the sound server's output", "Sound Settings"},
    {Kind::cgEvents, "Pasting into other applications",
        "Dictation types its text with the X server's XTEST extension", "How to Enable"},
    {Kind::inputMonitoring, "Shortcuts in other applications",
        "Global shortcuts need an X11 session or the desktop's global shortcuts portal", "How to Enable"},
};

} // namespace

// The order matters at the end: the rows and the restart hint must exist before the first
// rebuild(), and `changed` is connected before refresh() so that no change it reports is missed.
MainView::MainView(
    Model& model, std::function<void()> restart, const QList<Kind>& rows, const QString& reason, QWidget* parent)
    : QWidget(parent)
    , m_restart(std::move(restart))
{
    // The view itself does not use the model; present() sets and clears its flag.
    Q_UNUSED(model)
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 15, 0, 0);

    auto* header = new QVBoxLayout;
    header->setSpacing(10);
    auto* welcome = new QLabel(tr("Welcome to Orvanta!"));
    QFont big = welcome->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setWeight(QFont::DemiBold);
    welcome->setFont(big);
    welcome->setAlignment(Qt::AlignCenter);
    // At start only what a feature that is on lacks is listed, with the
    // reason; the settings list everything.
    auto* subtitle = new QLabel(rows.isEmpty() ? tr("What Orvanta's features need from this desktop")
            : reason.isEmpty()                 ? tr("Features that are on need more from this desktop")
                                               : reason);
    // Left to itself, a label guesses whether its text is rich, and markup in `reason` would be
    // interpreted instead of shown.
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setWordWrap(true);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(welcome);
    header->addWidget(subtitle);
    layout->addLayout(header);
    layout->addSpacing(20);

    for (const RowText& text : rowTexts) {
        auto* box = new QGroupBox;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(6, 6, 6, 6);
        row->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* title = new QLabel(tr(text.title));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        // Where the desktop keeps keys from applications, the user is told
        // which command to bind instead.
        const bool bindCommands = text.kind == Kind::inputMonitoring && isWaylandSession();
        auto* description
            = new QLabel(bindCommands ? ShortcutAdvice::bindCommands() : tr(text.description));
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        description->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(title);
        texts->addWidget(description);
        row->addLayout(texts);
        row->addStretch();
        auto* state = new QLabel(QStringLiteral("✔"));
        state->setStyleSheet(QStringLiteral("color: #28a745; font-weight: 600;"));
        auto* button = new QPushButton(tr(text.button));
        // Taken from the untranslated title, so the button can be found by the same name in every
        // language.
        button->setObjectName(QString::fromLatin1(text.title));
        row->addWidget(state);
        row->addWidget(button);
        const Kind kind = text.kind;
        // press() may answer with a message, for instance when there is no settings page to open.
        // The box is modal, so the rows are rebuilt only after the user has closed it.
        connect(button, &QPushButton::clicked, this, [this, kind] {
            if (const auto message = m_onboarding.press(kind))
                QMessageBox::information(this, tr("Permissions"), *message);
            rebuild();
        });
        m_buttons.append(button);
        m_states.append(state);
        auto* margin = new QHBoxLayout;
        margin->setContentsMargins(16, 0, 16, 0);
        margin->addWidget(box);
        layout->addLayout(margin);
        // A row that is not asked for is hidden, not left out, to keep the lists aligned with
        // rowTexts: with microphone and cgEvents listed, boxes 0 and 2 show and button 2 still
        // belongs to cgEvents. The box got its parent from addLayout() just above; shown without
        // one, it would open as a window of its own.
        box->setVisible(rows.isEmpty() || rows.contains(kind));
        m_rows.append(box);
    }
    layout->addStretch();

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 16, 16, 16);
    bottom->setSpacing(8);
    m_restartHint = new QWidget;
    auto* hint = new QHBoxLayout(m_restartHint);
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setSpacing(4);
    auto* restartButton = new QPushButton(tr("Restart Orvanta"));
    restartButton->setObjectName(QStringLiteral("restart"));
    restartButton->setFlat(true);
    QFont underlined = restartButton->font();
    underlined.setUnderline(true);
    restartButton->setFont(underlined);
    connect(restartButton, &QPushButton::clicked, this, [this] {
        Analytics::instance().track(QStringLiteral("App_Permissions_Quit_clicked"));
        // Calling an empty std::function throws, so a view made without a restart function only
        // tracks the click.
        if (m_restart)
            m_restart();
    });
    hint->addWidget(restartButton);
    hint->addWidget(new QLabel(tr("after enabling permissions")));
    bottom->addWidget(m_restartHint);
    bottom->addStretch();
    auto* done = new QPushButton(tr("Done"));
    done->setObjectName(QStringLiteral("done"));
    connect(done, &QPushButton::clicked, this, &MainView::doneClicked);
    bottom->addWidget(done);
    layout->addLayout(bottom);

    connect(&m_onboarding, &Onboarding::changed, this, &MainView::rebuild);
    // The application object outlives the view. Passing `this` as context ends the connection when
    // the view is destroyed.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_onboarding.refresh();
    });
    // Fills the widgets from what m_onboarding holds now; a change found by the refresh() that
    // follows brings them up to date through `changed`.
    rebuild();
    m_onboarding.refresh();
}

// Gives the position in rowTexts, and so in m_rows, m_buttons and m_states, or -1 for a kind
// without a row, such as notifications. rowButton() turns that -1 into null.
qsizetype MainView::rowIndex(Kind kind)
{
    for (qsizetype i = 0; i < qsizetype(std::size(rowTexts)); ++i) {
        if (rowTexts[i].kind == kind)
            return i;
    }
    return -1;
}

QPushButton* MainView::rowButton(Kind kind) const
{
    const qsizetype index = rowIndex(kind);
    return index < 0 ? nullptr : m_buttons.at(index);
}

QList<Kind> MainView::shownRows() const
{
    QList<Kind> shown;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // isVisibleTo() tells whether the box would show if the view did, so the answer is right
        // before the sheet is opened too; isVisible() would be false until then.
        if (m_rows.at(i)->isVisibleTo(this))
            shown.append(rowTexts[i].kind);
    }
    return shown;
}

void MainView::rebuild()
{
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        const bool granted = m_onboarding.row(rowTexts[i].kind).granted;
        m_states.at(i)->setVisible(granted);
        // A granted row's button leads to its settings, as the check mark does.
        m_buttons.at(i)->setText(granted ? tr("Settings") : tr(rowTexts[i].button));
        m_buttons.at(i)->setDefault(!granted);
    }
    // The hint belongs to the cgEvents row: a sheet that lists only the microphone never shows it,
    // whatever showsRestart() says. The index is used unchecked, so rowTexts must keep its
    // cgEvents entry.
    m_restartHint->setVisible(m_onboarding.showsRestart() && m_rows.at(rowIndex(Kind::cgEvents))->isVisibleTo(this));
}

// The returned sheet deletes itself on closing, so a caller that keeps the pointer needs a guarded
// one.
Sheet* MainView::present(
    Model& model, std::function<void()> restart, QWidget* parent, const QList<Kind>& rows, const QString& reason)
{
    auto* view = new MainView(model, std::move(restart), rows, reason);
    auto* help = new HelpButton([] {
        const QUrl url(AppInfo::main().helpCenterUrl().toString() + QStringLiteral("/articles/permissions"));
        // Only web addresses are opened. If the help centre address is empty, just the path
        // remains, which has no scheme, and nothing opens; the click is tracked either way.
        if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            QDesktopServices::openUrl(url);
        Analytics::instance().track(QStringLiteral("App_Permissions_HelpButton_clicked"));
    });
    help->setToolTip(tr("Need help?"));
    auto* sheet = new Sheet(view, help, true, tr("Welcome"), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(view, &MainView::doneClicked, sheet, &QDialog::accept);
    // The sheet may outlive the model. The QPointer becomes null when the model is destroyed, and
    // the handler then does nothing.
    QPointer<Model> weakModel(&model);
    // `finished` follows accept and reject alike, so the flag is cleared whether the user presses
    // Done or dismisses the sheet.
    QObject::connect(sheet, &QDialog::finished, sheet, [weakModel] {
        if (weakModel)
            weakModel->setPermissionsSheetShown(false);
    });
    // open() returns without waiting for the user, so the flag is still set when present()
    // returns, until `finished` clears it.
    model.setPermissionsSheetShown(true);
    sheet->open();
    return sheet;
}

} // namespace Permissions
