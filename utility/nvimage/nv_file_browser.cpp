#include "nvimage/nv_file_browser.h"

#include "nvimage/nv_rules.h"
#include "window/form1.h"

#include <QAbstractFileIconProvider>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHash>
#include <QIcon>
#include <QItemSelectionModel>
#include <QListView>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeView>

namespace {
// Icons of the browsing lists: the theme's folder icon for folders and its file icon for files,
// each looked up once. The models ask for an entry's icon and type name on the window's thread
// for every entry of a listed folder, and again for all of them whenever a watched folder
// changes. Looking up an icon by each file's type searched the icon theme's folders per entry
// (each miss costs a search through every theme folder), so a folder where other programs keep
// making and removing files (the temporary folder) kept the window from answering clicks for a
// second at a time. Type names are the kind alone, for the same reason: finding a file's type
// can mean reading the file.
class KindIcons : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override {
        const auto found = m_icons.constFind(type);
        if (found != m_icons.constEnd())
            return *found;
        return *m_icons.insert(type, QAbstractFileIconProvider::icon(type)); // also a null icon
    }
    QIcon icon(const QFileInfo &info) const override { return icon(info.isDir() ? Folder : File); }
    QString type(const QFileInfo &info) const override {
        return info.isDir() ? QStringLiteral("Folder") : QStringLiteral("File");
    }

private:
    mutable QHash<IconType, QIcon> m_icons;
};
} // namespace

NvFileBrowser::NvFileBrowser(Form1 &form, QObject *parent) : QObject(parent), m_form(form) {
    connect(m_form.Drive1, &QComboBox::currentIndexChanged, this, &NvFileBrowser::driveChanged);
    connect(m_form.File1, &QListView::doubleClicked, this, &NvFileBrowser::fileDoubleClicked);
}

NvFileBrowser::~NvFileBrowser() {
    // The models use the icon provider until they are gone.
    delete m_files;
    delete m_dirs;
}

// The lists and their models are made when they are first used, not at start-up: reading the
// folders and their icons took a fifth of the program's start, and each model starts a thread
// of its own that the program also waits for when it ends.
void NvFileBrowser::prepareModels() {
    if (m_dirs)
        return;
    m_icons = std::make_unique<KindIcons>();
    m_dirs = new QFileSystemModel(this);
    m_files = new QFileSystemModel(this);
    m_dirs->setIconProvider(m_icons.get());
    m_files->setIconProvider(m_icons.get());
    m_dirs->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_dirs->setRootPath(QDir::rootPath());
    m_form.Dir1->setModel(m_dirs);
    for (int column = 1; column < m_dirs->columnCount(); ++column)
        m_form.Dir1->hideColumn(column);
    m_form.Dir1->setHeaderHidden(true);

    // Name filters of the model ignore letter case unless asked not to, so "*.BMP" also
    // lists logo.bmp and "*.PNG" photo.png; files that do not match are hidden rather than
    // greyed out.
    m_files->setFilter(QDir::Files);
    m_files->setNameFilterDisables(false);
    m_form.File1->setModel(m_files);

    connect(m_form.Dir1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &NvFileBrowser::dirChanged);
    connect(m_dirs, &QFileSystemModel::directoryLoaded, this, &NvFileBrowser::revealCurrentDirectory);
}

void NvFileBrowser::show(const QString &startDir) {
    prepareModels();
    m_files->setNameFilters(nvimage::browserNameFilters());
    if (!m_shown) {
        m_shown = true;
        setDirectory(startDir);
    }
    fillDrives();
    m_form.Drive1->show();
    m_form.Dir1->show();
    m_form.File1->show();
    m_form.Dir1->scrollTo(m_form.Dir1->currentIndex());
}

void NvFileBrowser::hide() {
    m_form.Drive1->hide();
    m_form.Dir1->hide();
    m_form.File1->hide();
}

QString NvFileBrowser::fileDirectory() const {
    // Before the lists are first used they list nothing; a model's own start is ".".
    return m_files ? m_files->rootPath() : QStringLiteral(".");
}

void NvFileBrowser::setDirectory(const QString &dir) {
    prepareModels();
    const QModelIndex index = m_dirs->index(dir);
    m_revealing = true;
    m_form.Dir1->setCurrentIndex(index);
    m_form.Dir1->scrollTo(index);
    dirChanged(index); // also when the tree's current item was this directory already
}

// The tree fills in the background: the chosen directory is scrolled into view again as its
// parents load and are sorted, until the directory itself has loaded.
void NvFileBrowser::revealCurrentDirectory(const QString &loaded) {
    if (!m_revealing)
        return;
    const QPersistentModelIndex current = m_form.Dir1->currentIndex();
    // After the rows just loaded are sorted and laid out.
    QTimer::singleShot(0, m_form.Dir1, [tree = m_form.Dir1, current] { tree->scrollTo(current); });
    if (m_dirs->filePath(current) == loaded)
        m_revealing = false;
}

void NvFileBrowser::fillDrives() {
    // Refilled on every OpenFile so volumes mounted meanwhile show up; the volume of the listed
    // directory is the one shown.
    const QSignalBlocker blocker(m_form.Drive1);
    m_form.Drive1->clear();
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady())
            m_form.Drive1->addItem(volume.rootPath());
    // The volume of the listed directory is always offered, also where the system lists no
    // mount for it (a chroot or a container whose root is not a mount point): then it is "/".
    QString current = QStorageInfo(fileDirectory()).rootPath();
    if (current.isEmpty())
        current = QDir::rootPath();
    if (m_form.Drive1->findText(current) < 0)
        m_form.Drive1->addItem(current);
    m_form.Drive1->setCurrentIndex(m_form.Drive1->findText(current));
}

void NvFileBrowser::driveChanged(int index) {
    if (index >= 0)
        setDirectory(m_form.Drive1->itemText(index));
}

void NvFileBrowser::dirChanged(const QModelIndex &current) {
    if (!current.isValid())
        return;
    m_form.File1->setRootIndex(m_files->setRootPath(m_dirs->filePath(current)));
}

void NvFileBrowser::fileDoubleClicked(const QModelIndex &index) {
    if (index.isValid())
        emit fileChosen(fileDirectory(), m_files->fileName(index));
}
