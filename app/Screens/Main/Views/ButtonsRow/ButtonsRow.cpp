/*
 * Builds each tile from a small description and connects its click to one operation on the model,
 * the settings or the record object. The record tile only presses `m_record`; its look, the
 * recording sheet and the microphone alert follow change signals instead of the click. When the
 * sheet or the alert finishes, the handlers here report it back, so that state and window stay in
 * step. The sheet's content comes from one function shared by all rows of the process.
 */
#include "Screens/Main/Views/ButtonsRow/ButtonsRow.h"

#include "Screens/Main/Models/Main.h"
#include "Screens/Main/Models/MainOperations.h"
#include "Utilities/Extensions/AppInfo.h"
#include "Views/Components/SettingsButton.h"
#include "Views/Components/Sheet.h"
#include "Views/Components/WrapLayout.h"
#include "Screens/Main/Views/MultitrackView/MixAndTranscribeView.h"
#include "Views/Styles/StyledButton.h"
#include "Views/Styles/Symbols.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace Views {

namespace {

// Made empty on first use and answered by reference, so reading and installing reach the same
// object. Callers test it first, as calling an empty std::function throws.
ButtonsRow::RecordingView& installedRecordingView()
{
    static ButtonsRow::RecordingView view;
    return view;
}

// What one tile is made from. The caption is seen and the accessible label is announced, so they
// may differ, as "Open File(s)..." and "Open File" do. `isImage` decides whether `icon` is loaded
// as a picture or drawn by name.
struct Tile {
    QString caption;
    QString accessibleLabel;
    QString identifier;
    // A symbol name, or the resource path of an image.
    QString icon;
    bool isImage = false;
    Styles::Paint color = Styles::paint(Styles::PlatformColor::systemBlue);
};

// The fixed height of a tile's picture, and the size symbols are drawn at.
constexpr int imageHeight = 50;

// The tile's symbol from our own picture in white on the tile's colour, as
// the row draws its images: a desktop theme's grey would look disabled.
QIcon tileSymbol(const Tile& tile, const QWidget& button)
{
    AppInfo::registerResources();
    const Styles::Appearance appearance = Styles::appearanceOf(button.palette());
    const QColor fill = Styles::paint(Styles::PlatformColor::white).resolve(appearance, button.palette());
    const QColor behind = tile.color.resolve(appearance, button.palette());
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap drawn = Styles::ownSymbol(tile.icon, fill, Styles::Font::mainButtonIcon.width(), ratio, behind);
        // If either ratio cannot be drawn, our own picture is given up for both and an icon from
        // `symbolIcon` stands in.
        if (drawn.isNull())
            return Styles::symbolIcon(tile.icon, nullptr);
        icon.addPixmap(drawn);
    }
    return icon;
}

// A button over its caption, 20 apart, as one unit of the row.
QWidget* makeTile(const Tile& tile, Styles::StyledButton* button, QWidget* parent)
{
    auto* unit = new QWidget(parent);
    auto* layout = new QVBoxLayout(unit);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    button->setParent(unit);
    button->setButtonStyle(
        Styles::MainOperationsButtonStyle{tile.color, Styles::paint(Styles::PlatformColor::white), 29});
    button->setObjectName(tile.identifier);
    button->setAccessibleName(tile.accessibleLabel);
    button->setAccessibleDescription(tile.caption);
    // The tile lifts on hover: its room is kept above the square.
    const double lift = Styles::resolve(button->buttonStyle(), {.pressed = false, .hovered = true}).lift;
    // Only the height grows, by the hovered lift with its fraction cut off: a lift of 4.5 would
    // give 110 by 114. As the size is fixed, hovering does not move the caption.
    button->setFixedSize(ButtonsRow::tileSize, ButtonsRow::tileSize + static_cast<int>(lift));
    if (tile.isImage) {
        button->setIcon(QIcon(tile.icon));
        button->setIconSize(QSize(imageHeight, imageHeight));
    } else {
        button->setIcon(tileSymbol(tile, *button));
        button->setIconSize(Styles::Font::mainButtonIcon);
    }
    layout->addWidget(button, 0, Qt::AlignHCenter);

    auto* caption = new QLabel(tile.caption, unit);
    caption->setTextFormat(Qt::PlainText);
    QFont font = caption->font();
    // The third-level title: 20 over a 13 body.
    font.setPointSizeF(font.pointSizeF() * 20.0 / 13.0);
    caption->setFont(font);
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    caption->setPalette(palette);
    caption->setAlignment(Qt::AlignHCenter);
    layout->addWidget(caption, 0, Qt::AlignHCenter);

    unit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return unit;
}

} // namespace

ButtonsRow::ButtonsRow(Model::Main& model, Settings& settings, LabelManager& labels, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_record(new MainOperations::RecordButton(model, {}, this))
{
    // One row where the page has room for it; beside a wide history the
    // tiles wrap onto centred rows rather than reach past the window.
    auto* layout = new WrapLayout(spacing, lineSpacing, this);

    // Makes a tile, appends it to the layout and answers both widgets, so the order of the calls
    // below is the order on the page. The row is the connection's context: no press runs once it
    // is destroyed.
    const auto add = [this, layout](const Tile& tile, std::function<void()> press) {
        auto* button = new Styles::StyledButton(Styles::MainOperationsButtonStyle{});
        QWidget* unit = makeTile(tile, button, this);
        connect(button, &QAbstractButton::clicked, this, std::move(press));
        layout->addWidget(unit);
        return std::pair{unit, button};
    };

    add({QStringLiteral("Open File(s)..."), QStringLiteral("Open File"), QStringLiteral("MainOpenFileButton"),
            QStringLiteral("plus.circle.fill")},
        [&model, &settings] { MainOperations::openFile(model, settings); });
    add({QStringLiteral("Batch Transcribe"), QStringLiteral("Batch Transcribe"),
            QStringLiteral("MainBatchTranscribeButton"), QStringLiteral(":/orvanta/icons/BatchTranscribeIcon.svg"),
            true},
        [&model, &labels] { MainOperations::batchTranscribe(model, labels); });
    add({QStringLiteral("Mix & Transcribe"), QStringLiteral("Mix and Transcribe"),
            QStringLiteral("MainMixAndTranscribeButton"), QStringLiteral(":/orvanta/icons/MixAndTranscribeIcon.svg"),
            true},
        [&model, &labels] { MainOperations::mixAndTranscribe(model, labels); });
    // The dictate tile is a settings button: its action chooses the page,
    // then the settings window comes forward.
    add({QStringLiteral("Dictate"), QStringLiteral("Dictate"), QStringLiteral("MainDictateButton"),
            QStringLiteral("character.cursor.ibeam")},
        [&settings] { SettingsButton::open([&settings] { MainOperations::dictate(settings); }); });
    // The one button kept in a member, since `followRecordButton` changes it later. It must be set
    // before that method first runs at the end of the constructor.
    m_recordButton
        = add({QStringLiteral("Voice Recording"), QStringLiteral("New Recording"), QStringLiteral("MainRecordButton"),
                  QStringLiteral("mic.fill"), false, Styles::paint(Styles::PlatformColor::recordingOrange)},
            [this] {
                m_record->press();
            }).second;

    // The mix tile turns the flag on; its sheet follows the flag.
    MixAndTranscribeView::presentWhileShown(model, settings, this);
    connect(
        m_record, &MainOperations::RecordButton::isRecordingInProgressChanged, this, &ButtonsRow::followRecordButton);
    connect(m_record, &MainOperations::RecordButton::showAudioRecordingAlertChanged, this,
        &ButtonsRow::showMicrophoneAlert);
    connect(&m_model, &Model::Main::recorderShownChanged, this, &ButtonsRow::followRecorderShown);
    // Signals tell only of later changes, so the starting state is applied once by hand.
    followRecordButton();
}

ButtonsRow::~ButtonsRow()
{
    // The sheet's parent is the window, not this row, so it would outlive the row. With no sheet
    // up the pointer is null and the delete does nothing.
    delete m_recordingSheet;
}

ButtonsRow::RecordingView ButtonsRow::setRecordingView(RecordingView view)
{
    // Answers the view installed before, so a caller can put it back. No row is told of the
    // change: install the view before making a row, whose constructor reads it.
    return std::exchange(installedRecordingView(), std::move(view));
}

QList<QAbstractButton*> ButtonsRow::buttons() const
{
    // Finds the buttons by the object names `makeTile` gave them, searching down through the tile
    // units. A name changed in the constructor but not here would put a null into the list.
    QList<QAbstractButton*> found;
    for (const char* name : {"MainOpenFileButton", "MainBatchTranscribeButton", "MainMixAndTranscribeButton",
             "MainDictateButton", "MainRecordButton"})
        found.append(findChild<QAbstractButton*>(QString::fromLatin1(name)));
    return found;
}

void ButtonsRow::followRecordButton()
{
    const bool available = static_cast<bool>(installedRecordingView());
    const bool busy = m_record->isRecordingInProgress();
    // Either reason disables the button, but they look different: a missing view is explained in a
    // tooltip, while a recording in progress fades the content to half.
    m_recordButton->setEnabled(available && !busy);
    m_recordButton->setToolTip(available ? QString() : tr("Recording is not available yet"));
    m_recordButton->setContentOpacity(busy ? 0.5 : 1.0);
}

void ButtonsRow::followRecorderShown()
{
    if (!m_model.recorderShown()) {
        if (m_recordingSheet)
            m_recordingSheet->close();
        return;
    }
    // A repeated signal while a sheet is up makes no second one. The guarded pointer empties
    // itself when the closed sheet is deleted, which lets the next showing build a new one.
    if (m_recordingSheet || !installedRecordingView())
        return;
    const RecordingSheetParts parts = installedRecordingView()(m_model);
    auto* sheet = new Sheet(parts.content, parts.toolbar, true, std::nullopt, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // However the sheet ends, the flag is lowered with it, or the model would still report the
    // recorder as shown.
    connect(sheet, &QDialog::finished, this, [this] { m_model.setRecorderShown(false); });
    m_recordingSheet = sheet;
    sheet->open();
}

void ButtonsRow::showMicrophoneAlert(bool shown)
{
    if (!shown) {
        if (m_microphoneAlert)
            m_microphoneAlert->close();
        return;
    }
    if (m_microphoneAlert)
        return;
    auto* alert = new QMessageBox(QMessageBox::Warning, MainOperations::RecordButton::alertTitle,
        MainOperations::RecordButton::alertMessage, QMessageBox::NoButton, window());
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* settingsButton = alert->addButton(tr("Open Sound Settings"), QMessageBox::AcceptRole);
    QPushButton* ok = alert->addButton(tr("OK"), QMessageBox::RejectRole);
    // OK is both the default and the escape button, so neither Enter nor Escape opens the system's
    // settings by accident.
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    connect(alert, &QMessageBox::buttonClicked, this, [this, settingsButton](QAbstractButton* clicked) {
        if (clicked != settingsButton) {
            m_record->dismissAlert();
            return;
        }
        if (const std::optional<QString> instead = m_record->openSystemSettings())
            m_model.alert().show(MainOperations::RecordButton::alertTitle, *instead);
    });
    // Covers closing without a click too, such as by `showMicrophoneAlert(false)`. After OK both
    // handlers call `dismissAlert`, so it must bear being called twice.
    connect(alert, &QDialog::finished, this, [this] { m_record->dismissAlert(); });
    m_microphoneAlert = alert;
    alert->open();
}

} // namespace Views
