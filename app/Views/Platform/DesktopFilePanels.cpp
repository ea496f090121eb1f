#include "Views/Platform/DesktopFilePanels.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

namespace Views {

namespace {

void configure(QFileDialog& dialog, const QList<UTType>& types)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowModality(Qt::ApplicationModal);
    const QStringList filters = DesktopFilePanels::nameFilters(types);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
}

QStringList packageExtensions(const QList<UTType>& types)
{
    QStringList extensions;
    for (const UTType& type : types) {
        if (type.conforms(UTType::directory()))
            extensions += type.filenameExtensions();
    }
    return extensions;
}

// Files of some type and any folder both answer a panel that allows
// folders beside typed files; a panel of folders alone lists only folders.
bool choosesFoldersBesideFiles(const FilePanels::OpenOptions& options)
{
    return options.canChooseDirectories
        && std::any_of(options.allowedTypes.cbegin(), options.allowedTypes.cend(),
            [](const UTType& type) { return !type.conforms(UTType::directory()); });
}

// An open panel that takes a package folder as a file: opening it (by the
// Open button or by stepping into it) chooses it. Where folders may be
// chosen beside files, the Open button chooses a selected folder, while a
// double click still steps into it.
class OpenPanel : public QFileDialog {
public:
    OpenPanel(QWidget* parent, QStringList packageExtensions, bool foldersToo)
        : QFileDialog(parent)
        , m_packageExtensions(std::move(packageExtensions))
        , m_foldersToo(foldersToo)
    {
        if (m_packageExtensions.isEmpty())
            return;
        connect(this, &QFileDialog::directoryEntered, this, [this](const QString& directory) {
            if (isPackage(directory))
                choose(directory);
        });
    }

    const std::optional<QUrl>& package() const { return m_package; }

protected:
    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && (isPackage(files.first()) || (m_foldersToo && QFileInfo(files.first()).isDir()))) {
            choose(files.first());
            return;
        }
        QFileDialog::accept();
    }

private:
    bool isPackage(const QString& path) const
    {
        const QFileInfo info(path);
        return info.isDir() && m_packageExtensions.contains(info.suffix(), Qt::CaseInsensitive);
    }

    void choose(const QString& path)
    {
        m_package = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        done(QDialog::Accepted);
    }

    QStringList m_packageExtensions;
    bool m_foldersToo;
    std::optional<QUrl> m_package;
};

} // namespace

QStringList DesktopFilePanels::nameFilters(const QList<UTType>& types)
{
    if (types.isEmpty())
        return {};
    QStringList patterns;
    for (const UTType& type : types) {
        for (const QString& extension : type.conformingFilenameExtensions()) {
            const QString pattern = QStringLiteral("*.") + extension;
            if (!patterns.contains(pattern))
                patterns.append(pattern);
        }
    }
    const QString name = types.size() == 1 ? types.first().description() : QStringLiteral("Supported files");
    return {name + QStringLiteral(" (") + patterns.join(u' ') + u')'};
}

std::optional<QUrl> DesktopFilePanels::runSavePanel(const SaveOptions& options)
{
    QFileDialog dialog(QApplication::activeWindow());
    configure(dialog, options.allowedTypes);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ReadOnly, !options.canCreateDirectories);
    dialog.setWindowTitle(options.message);
    if (!options.allowedTypes.isEmpty())
        dialog.setDefaultSuffix(options.allowedTypes.first().preferredFilenameExtension());
    if (!options.directory.isEmpty())
        dialog.setDirectory(options.directory);
    dialog.selectFile(options.suggestedName);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QList<QUrl> chosen = dialog.selectedUrls();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

std::optional<QUrl> DesktopFilePanels::runOpenPanel(const OpenOptions& options)
{
    const QList<QUrl> chosen = runOpenPanelForItems(options);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

QList<QUrl> DesktopFilePanels::runOpenPanelForItems(const OpenOptions& options)
{
    const bool foldersToo = choosesFoldersBesideFiles(options);
    OpenPanel dialog(QApplication::activeWindow(), packageExtensions(options.allowedTypes), foldersToo);
    configure(dialog, options.allowedTypes);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (options.canChooseDirectories && !foldersToo) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (!options.message.isEmpty())
        dialog.setWindowTitle(options.message);
    if (!options.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, options.prompt);

    if (dialog.exec() != QDialog::Accepted)
        return {};
    if (dialog.package())
        return {*dialog.package()};
    const QList<QUrl> chosen = dialog.selectedUrls();
    if (!options.allowsMultipleSelection && chosen.size() > 1)
        return {chosen.first()};
    return chosen;
}

} // namespace Views
