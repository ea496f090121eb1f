#include "Screens/Settings/Views/AboutView.h"

#include "Services/Desktop/DesktopSession.h"
#include "Utilities/Extensions/AppInfo.h"
#include "Views/Components/SettingsRows.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

void openWebLink(const QUrl& url)
{
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(url);
}

AboutView::AboutView(QWidget* parent)
    : QWidget(parent)
{
    AppInfo::registerResources();
    const AppInfo info = AppInfo::main();

    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);

    auto* header = new QHBoxLayout;
    header->setAlignment(Qt::AlignCenter);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(QIcon(QStringLiteral(":/orvanta/icons/AboutIcon.svg")).pixmap(100, 100));
    icon->setFixedSize(100, 100);
    header->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    auto* name = new QLabel(info.displayName());
    name->setObjectName(QStringLiteral("name"));
    name->setTextFormat(Qt::PlainText);
    QFont title = name->font();
    title.setPointSizeF(title.pointSizeF() * 1.6);
    title.setBold(true);
    name->setFont(title);
    names->addWidget(name);
    auto* version = new QLabel(AboutTexts::versionLine(info));
    version->setObjectName(QStringLiteral("version"));
    version->setTextFormat(Qt::PlainText);
    QFont subheadline = version->font();
    subheadline.setPointSizeF(subheadline.pointSizeF() * 0.9);
    version->setFont(subheadline);
    names->addWidget(version);
    header->addLayout(names);
    layout->addLayout(header);

    auto* copyright = new QLabel(info.copyright());
    copyright->setObjectName(QStringLiteral("copyright"));
    copyright->setTextFormat(Qt::PlainText);
    copyright->setAlignment(Qt::AlignCenter);
    QFont caption = copyright->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.8);
    copyright->setFont(caption);
    layout->addWidget(copyright);
    // What a report of a fault needs to know, as the log's start says it.
    auto* windowSystemLine = new QLabel(QStringLiteral("Window system: ")
        + windowSystem(QGuiApplication::platformName(), qEnvironmentVariable("DISPLAY"),
            qEnvironmentVariable("WAYLAND_DISPLAY")));
    windowSystemLine->setObjectName(QStringLiteral("windowSystem"));
    windowSystemLine->setTextFormat(Qt::PlainText);
    windowSystemLine->setAlignment(Qt::AlignCenter);
    windowSystemLine->setFont(caption);
    layout->addWidget(windowSystemLine);

    layout->addSpacing(5);
    auto* links = new QHBoxLayout;
    links->setSpacing(15);
    links->setAlignment(Qt::AlignCenter);
    for (const AboutTexts::Link& link : AboutTexts::links(info)) {
        auto* button = new QToolButton;
        button->setObjectName(link.image);
        button->setAutoRaise(true);
        button->setIcon(QIcon(QStringLiteral(":/orvanta/icons/") + link.image + QStringLiteral(".svg")));
        button->setIconSize({20, 20});
        button->setAccessibleName(link.name);
        button->setToolTip(link.name);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, [url = link.url] { openWebLink(url); });
        links->addWidget(button);
    }
    layout->addLayout(links);
}

AcknowledgmentsView::AcknowledgmentsView(const QString& markdown, QWidget* parent)
    : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("acknowledgments"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    document()->setDocumentMargin(20);
    setMarkdown(markdown);
    connect(this, &QTextBrowser::anchorClicked, this, &openWebLink);
}

QVariant AcknowledgmentsView::loadResource(int, const QUrl&)
{
    return {};
}

AboutSectionView::AboutSectionView(AboutTab& tab, QWidget* parent)
    : QWidget(parent)
    , m_tab(tab)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    showTab(tab.value());
    connect(&tab, &AboutTab::valueChanged, this, [this] { showTab(m_tab.value()); });
}

void AboutSectionView::showTab(AboutInfo info)
{
    delete m_current;
    if (info == AboutInfo::acknowledgments) {
        // Read again each time the tab is shown.
        AppInfo::registerResources();
        m_current = new AcknowledgmentsView(AboutTexts::acknowledgments(AppInfo::main()));
    } else {
        m_current = new AboutView;
    }
    layout()->addWidget(m_current);
    m_current->show();
}
