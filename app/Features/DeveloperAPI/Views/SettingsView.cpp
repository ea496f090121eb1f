/*
 * Builds the settings page once in the constructor and from then on only refreshes it. The make
 * functions create the widgets and store those that change; the update functions copy the current
 * settings, server state, token and log into them, driven by change signals. User actions go the
 * other way, to the settings, the manager or the server, and mostly come back to the page through
 * those signals. The token is the exception, being refreshed by hand. The update functions use the
 * stored widgets without a null check, so the widgets must be built first.
 */
#include "Features/DeveloperAPI/Views/SettingsView.h"

#include "Models/Settings/DeveloperAPI/Settings.h"
#include "Features/DeveloperAPI/Services/AccessToken.h"
#include "Features/DeveloperAPI/Services/Server.h"
#include "Features/DeveloperAPI/Services/ServerManager.h"
#include "Features/DeveloperAPI/Utilities/MCPConfig.h"
#include "Utilities/LogCollector/Clipboard.h"
#include "Views/Components/SettingsRows.h"
#include "Views/Styles/Symbols.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace DeveloperAPI {

namespace {

// The strings are read with fromLatin1, so text outside Latin-1 would show up garbled.
struct Endpoint {
    const char* method;
    const char* path;
    const char* description;
};

// Display text only: makeEndpoints() turns each entry into a row, in this order. The copied
// configuration has its own list of paths in MCPConfig, so a changed path has to be edited there
// too.
constexpr Endpoint endpoints[] = {
    {"GET", "/api/v1/status", "Server status & active models"},
    {"GET", "/api/v1/voice-models", "List voice models"},
    {"GET", "/api/v1/voice-models/active", "Active voice model"},
    {"GET", "/api/v1/intelligence-models", "List intelligence models"},
    {"GET", "/api/v1/intelligence-models/active", "Active intelligence model"},
    {"GET", "/api/v1/transcriptions", "List transcription history"},
    {"GET", "/api/v1/transcriptions/recent", "Get the most recent transcription"},
    {"GET", "/api/v1/transcriptions/:id", "Get transcription segments"},
    {"GET", "/api/v1/transcriptions/:id/summary", "Get cached summary"},
};

// With an empty text the button shows the icon alone, and the tooltip doubles as the name screen
// readers announce.
QToolButton* iconButton(const QString& symbol, const QString& text, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(Styles::symbolIcon(symbol, button->style()));
    if (!text.isEmpty()) {
        button->setText(text);
        // A QToolButton shows only its icon by default, so the text would stay invisible without
        // this style.
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    button->setToolTip(tooltip);
    button->setAccessibleName(text.isEmpty() ? tooltip : text);
    button->setAutoRaise(true);
    return button;
}

QLabel* heading(const QString& text, QWidget* parent, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setWeight(bold ? QFont::Bold : QFont::DemiBold);
    label->setFont(font);
    return label;
}

// A part with a header row (heading, then space for the part's buttons) over its content.
struct HeadedPart {
    QWidget* holder;
    QVBoxLayout* column;
    QHBoxLayout* header;
};

// The stretch is added here, after the heading, so buttons a caller appends to the header end up
// at the right edge. Content goes into the column, below the header.
HeadedPart headedPart(const QString& title, bool bold, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    header->addWidget(heading(title, holder, bold));
    header->addStretch();
    column->addLayout(header);
    return {holder, column, header};
}

// QLabel guesses by default whether a text is rich text. Fixing the format shows characters such
// as < literally, which matters for text that comes from outside the page, like the server's
// error.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFont monospaced(const QFont& base, double scale = 1.0)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF() * scale);
    return font;
}

QWidget* endpointRow(const Endpoint& endpoint, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("endpointRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 4, 6, 4);
    const QString method = QString::fromLatin1(endpoint.method);
    auto* badge = plainLabel(method, row);
    badge->setObjectName(QStringLiteral("methodBadge"));
    QFont badgeFont = monospaced(badge->font(), 0.85);
    badgeFont.setBold(true);
    badge->setFont(badgeFont);
    // Green for GET and blue for anything else; the table holds only GET entries, so blue is not
    // seen at present.
    const QString colour = method == u"GET" ? QStringLiteral("#34c759") : QStringLiteral("#007aff");
    badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 4px; padding: 1px 5px; }")
                             .arg(colour));
    layout->addWidget(badge);
    auto* path = plainLabel(QString::fromLatin1(endpoint.path), row);
    path->setFont(monospaced(path->font(), 0.95));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(path);
    layout->addStretch();
    auto* description = plainLabel(QString::fromLatin1(endpoint.description), row);
    SettingsRows::makeSecondary(description);
    layout->addWidget(description);
    return row;
}

} // namespace

SettingsView::SettingsView(Settings& settings, ServerManager& manager, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_manager(manager)
{
    QVBoxLayout* page = SettingsRows::pageLayout(this);
    page->addWidget(makeServerToggle());
    page->addWidget(makeErrorBanner());

    // Has to exist before the four make calls below, which use it as the parent of their sections.
    // Hiding this one widget hides them all.
    m_enabledParts = new QWidget(this);
    auto* parts = new QVBoxLayout(m_enabledParts);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(15);
    parts->addWidget(makeConnectionInfo());
    parts->addWidget(makeServerSettings());
    parts->addWidget(makeEndpoints());
    parts->addWidget(makeLogs());
    page->addWidget(m_enabledParts);
    page->addStretch();

    Server& server = m_manager.server();
    // With this page as the receiver, Qt drops the connections when the page is destroyed, even
    // though the settings and the server may live on.
    connect(&m_settings, &Settings::isServerEnabledChanged, this, &SettingsView::updateEnabledParts);
    connect(&m_settings, &Settings::portChanged, this, &SettingsView::updateAddress);
    connect(&server, &Server::isRunningChanged, this, &SettingsView::updateServerState);
    connect(&server, &Server::lastErrorChanged, this, &SettingsView::updateServerState);
    connect(&server.requestLog(), &RequestLog::entriesChanged, this, &SettingsView::updateLog);

    // Signals report only later changes, so the starting state is fetched once here. Without these
    // calls the labels would stay empty until something changed.
    updateEnabledParts();
    updateServerState();
    updateAddress();
    updateToken();
    updateLog();
}

QString SettingsView::maskedToken(const QByteArray& token)
{
    // Four visible characters would be more than half of a seven-character token, so a token this
    // short is not shown at all.
    if (token.size() < 8)
        return QString();
    // The number of dots is fixed and says nothing about the token's length: "abcd1234" becomes
    // twelve dots followed by 1234.
    return QString(12, QChar(0x2022)) + QString::fromLatin1(token.right(4));
}

QWidget* SettingsView::makeServerToggle()
{
    auto* section = new SettingsRows::Section(QString(), this);
    auto* toggle = SettingsRows::boundSwitch(QStringLiteral("Local API Server"), m_settings,
        &Settings::isServerEnabled, &Settings::setIsServerEnabled, &Settings::isServerEnabledChanged);
    toggle->setObjectName(QStringLiteral("serverSwitch"));
    // After the switch stored the value; changes made elsewhere are followed without acting.
    connect(toggle, &QAbstractButton::toggled, this, &SettingsView::switchFlipped);
    section->addRow(SettingsRows::row(QStringLiteral("Local API Server"),
        QStringLiteral(
            "Expose REST API endpoints for integration with AI agents, MCP clients, and other tools."),
        toggle));
    return section;
}

// Text and visibility are left to updateServerState(), which the constructor calls before it
// returns.
QWidget* SettingsView::makeErrorBanner()
{
    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("errorBanner"));
    m_banner->setAttribute(Qt::WA_StyledBackground);
    // The name selector keeps the background and rounded corners on the banner itself; a rule
    // without it would also apply to the icon and the text label inside.
    m_banner->setStyleSheet(QStringLiteral("#errorBanner { background: rgba(255, 59, 48, 26); border-radius: 6px; }"));
    auto* row = new QHBoxLayout(m_banner);
    auto* symbol = new QLabel(m_banner);
    symbol->setPixmap(
        Styles::symbolIcon(QStringLiteral("exclamationmark.triangle.fill"), style()).pixmap(16, 16));
    row->addWidget(symbol);
    m_bannerText = plainLabel(QString(), m_banner);
    m_bannerText->setObjectName(QStringLiteral("errorText"));
    m_bannerText->setWordWrap(true);
    SettingsRows::makeSecondary(m_bannerText);
    // The stretch factor hands the text all the width the icon leaves, so it wraps only when the
    // row is full.
    row->addWidget(m_bannerText, 1);
    return m_banner;
}

QWidget* SettingsView::makeConnectionInfo()
{
    auto* section = new SettingsRows::Section(QString(), m_enabledParts);
    auto* row = new QWidget(section);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 4, 6, 4);
    m_statusDot = new QLabel(row);
    m_statusDot->setObjectName(QStringLiteral("statusBadge"));
    m_statusDot->setFixedSize(8, 8);
    layout->addWidget(m_statusDot);
    m_address = plainLabel(QString(), row);
    m_address->setObjectName(QStringLiteral("serverAddress"));
    m_address->setFont(monospaced(m_address->font()));
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_address);
    layout->addStretch();
    auto* copyAddress = iconButton(QStringLiteral("doc.on.doc"), QString(), QStringLiteral("Copy URL"), row);
    copyAddress->setObjectName(QStringLiteral("copyURL"));
    // The address is read from the settings at the click, not when the button is built, so a port
    // changed in between is included.
    connect(copyAddress, &QToolButton::clicked, this, [this] { copy(m_settings.serverURL()); });
    layout->addWidget(copyAddress);
    section->addRow(row);
    return section;
}

QWidget* SettingsView::makeServerSettings()
{
    auto* section = new SettingsRows::Section(QStringLiteral("Server Settings"), m_enabledParts);
    m_port = new QLineEdit(section);
    m_port->setObjectName(QStringLiteral("portField"));
    m_port->setAccessibleName(QStringLiteral("Server Port"));
    m_port->setFixedWidth(80);
    m_port->setAlignment(Qt::AlignRight);
    // The line edit holds back returnPressed while the validator finds the text unacceptable, so
    // an empty field, 0 or 70000 cannot be submitted with Enter.
    m_port->setValidator(new QIntValidator(1, 65535, m_port));
    // Enter is the only way to submit. Leaving the field stores nothing and keeps the typed text
    // in view.
    connect(m_port, &QLineEdit::returnPressed, this, &SettingsView::portSubmitted);
    section->addRow(SettingsRows::row(QStringLiteral("Server Port"), QString(), m_port));

    // Only stores the setting; unlike the server switch, it has no handler on this page that calls
    // the manager.
    auto* cors = SettingsRows::boundSwitch(QStringLiteral("Enable CORS"), m_settings, &Settings::enableCORS,
        &Settings::setEnableCORS, &Settings::enableCORSChanged);
    cors->setObjectName(QStringLiteral("corsSwitch"));
    section->addRow(SettingsRows::row(
        QStringLiteral("Enable CORS"), QStringLiteral("Allow cross-origin requests from web applications."), cors));

    // Every client presents the token; other users of this machine can reach the port, not the token.
    auto* tokenControls = new QWidget(section);
    auto* tokenLayout = new QHBoxLayout(tokenControls);
    tokenLayout->setContentsMargins(0, 0, 0, 0);
    m_token = plainLabel(QString(), tokenControls);
    m_token->setObjectName(QStringLiteral("maskedToken"));
    m_token->setFont(monospaced(m_token->font()));
    tokenLayout->addWidget(m_token);
    auto* copyToken = iconButton(QStringLiteral("doc.on.doc"), QString(), QStringLiteral("Copy Token"), tokenControls);
    copyToken->setObjectName(QStringLiteral("copyToken"));
    // Copies the full token from the manager, since the label holds only the masked form.
    connect(copyToken, &QToolButton::clicked, this,
        [this] { copy(QString::fromLatin1(m_manager.token().value())); });
    tokenLayout->addWidget(copyToken);
    auto* regenerate
        = iconButton(QStringLiteral("arrow.clockwise"), QString(), QStringLiteral("Regenerate Token"), tokenControls);
    regenerate->setObjectName(QStringLiteral("regenerateToken"));
    // No signal is connected for the token, so the label has to be refreshed here, after the
    // manager has made the new one. In the opposite order it would keep showing the old ending.
    connect(regenerate, &QToolButton::clicked, this, [this] {
        m_manager.regenerateToken();
        updateToken();
    });
    tokenLayout->addWidget(regenerate);
    section->addRow(SettingsRows::row(QStringLiteral("Access Token"),
        QStringLiteral("Clients send it in the header \"Authorization: Bearer <token>\"; Copy mcp.json includes it."),
        tokenControls));
    return section;
}

QWidget* SettingsView::makeEndpoints()
{
    const auto [holder, column, header] = headedPart(QStringLiteral("Endpoints"), true, m_enabledParts);
    auto* copyConfig = iconButton(
        QStringLiteral("doc.text"), QStringLiteral("Copy mcp.json"), QStringLiteral("Copy MCP configuration"), holder);
    copyConfig->setObjectName(QStringLiteral("copyMCPConfig"));
    // Port and token are read at the click. A configuration copied earlier still carries the old
    // values after either has changed and has to be copied again.
    connect(copyConfig, &QToolButton::clicked, this, [this] {
        copy(MCPConfig::generate(quint16(m_settings.port()), QString::fromLatin1(m_manager.token().value())));
    });
    header->addWidget(copyConfig);
    auto* table = new SettingsRows::Section(QString(), holder);
    table->setObjectName(QStringLiteral("endpointTable"));
    for (const Endpoint& endpoint : endpoints)
        table->addRow(endpointRow(endpoint, table));
    column->addWidget(table);
    return holder;
}

// Creates both faces of the log, the text area and the "No requests yet" placeholder, in the same
// column. updateLog() shows one and hides the other.
QWidget* SettingsView::makeLogs()
{
    const auto [holder, column, header] = headedPart(QStringLiteral("Logs"), false, m_enabledParts);
    m_copyLog = iconButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), QStringLiteral("Copy"), holder);
    m_copyLog->setObjectName(QStringLiteral("copyLog"));
    // Formats the entries anew with the same logText() that fills the text area, so a selection
    // made there has no effect on what is copied.
    connect(m_copyLog, &QToolButton::clicked, this,
        [this] { copy(RequestLog::logText(m_manager.server().requestLog().entries())); });
    header->addWidget(m_copyLog);
    m_clearLog = iconButton(QStringLiteral("trash"), QStringLiteral("Clear"), QStringLiteral("Clear"), holder);
    m_clearLog->setObjectName(QStringLiteral("clearLog"));
    // Touches no widget itself; the text area and the buttons follow when entriesChanged reaches
    // updateLog().
    connect(m_clearLog, &QToolButton::clicked, this, [this] { m_manager.server().requestLog().clear(); });
    header->addWidget(m_clearLog);

    m_log = new QPlainTextEdit(holder);
    m_log->setObjectName(QStringLiteral("logArea"));
    m_log->setReadOnly(true);
    m_log->setFixedHeight(200);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(m_log);

    auto* empty = new SettingsRows::Section(QString(), holder);
    empty->setObjectName(QStringLiteral("emptyLog"));
    auto* placeholder = plainLabel(QStringLiteral("No requests yet"), empty);
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setMinimumHeight(60);
    SettingsRows::makeSecondary(placeholder, 1.0);
    empty->addRow(placeholder);
    m_emptyLog = empty;
    column->addWidget(m_emptyLog);
    return holder;
}

// The cast to quint16 needs a stored port of at most 65535, as 70000 would wrap around to 4464.
void SettingsView::switchFlipped(bool on)
{
    if (on)
        m_manager.start(quint16(m_settings.port()));
    else
        m_manager.stop();
}

// Checks the typed port, stores it and, if the server is running, restarts it there. There is no
// comparison with the old port, so submitting the same number restarts a running server as well.
void SettingsView::portSubmitted()
{
    bool ok = false;
    // Parsed into 64 bits so that a number too large for a port reaches the range check whole and
    // is not cut down to a valid-looking one.
    const qint64 value = m_port->text().toLongLong(&ok);
    if (!ok || !Settings::isUsablePort(value)) {
        // Puts the stored port back into the field, so a refused entry does not stay there looking
        // accepted.
        updateAddress();
        return;
    }
    // The address label is not updated here; it follows through portChanged. The value must be
    // stored before the restart below, which reads the port back from the settings.
    m_settings.setPort(value);
    Server& server = m_manager.server();
    // Straight on the server, so a running one moves to the new port; a stopped one only keeps the value.
    if (server.isRunning()) {
        server.stop();
        server.start(quint16(m_settings.port()));
    }
}

// The address, token, configuration and log buttons all end here.
void SettingsView::copy(const QString& text)
{
    Clipboard::shared()->setText(text);
}

// Follows the setting, not the running state: a server that is switched on but failed to start
// keeps these parts visible, with a red dot. Hidden parts go on being updated, so they are current
// when shown again.
void SettingsView::updateEnabledParts()
{
    m_enabledParts->setVisible(m_settings.isServerEnabled());
}

// Connected to both the running and the error signal, and refreshes banner and dot each time, so
// the order in which the two signals arrive does not matter.
void SettingsView::updateServerState()
{
    const Server& server = m_manager.server();
    m_banner->setVisible(server.lastError().has_value());
    m_bannerText->setText(server.lastErrorText());
    const bool running = server.isRunning();
    // A radius of 4 on the fixed 8 by 8 label makes the square a full circle.
    m_statusDot->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 4px; }")
                                   .arg(running ? QStringLiteral("#34c759") : QStringLiteral("#ff3b30")));
    m_statusDot->setToolTip(running ? QStringLiteral("Server is running") : QStringLiteral("Server stopped"));
    // The dot has no text and differs only in colour, so its state is also given in words for
    // screen readers.
    m_statusDot->setAccessibleName(m_statusDot->toolTip());
}

// Also overwrites the port field, so digits typed but not yet submitted are lost when the port
// changes elsewhere.
void SettingsView::updateAddress()
{
    m_address->setText(m_settings.serverURL());
    m_port->setText(QString::number(m_settings.port()));
}

void SettingsView::updateToken()
{
    m_token->setText(maskedToken(m_manager.token().value()));
}

// Rebuilds the whole text on every change of the log, which also drops any selection and scroll
// position the user had in it.
void SettingsView::updateLog()
{
    const QList<RequestLog::Entry>& entries = m_manager.server().requestLog().entries();
    const bool any = !entries.isEmpty();
    m_copyLog->setVisible(any);
    m_clearLog->setVisible(any);
    m_log->setVisible(any);
    m_emptyLog->setVisible(!any);
    m_log->setPlainText(RequestLog::logText(entries));
    // Opened at the top, where the oldest request is.
    m_log->moveCursor(QTextCursor::Start);
    // Scrolls to the cursor just moved to the start; the view follows the cursor here.
    m_log->ensureCursorVisible();
}

} // namespace DeveloperAPI
