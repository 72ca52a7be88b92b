#pragma once
// Browsing for logo files on the NV image page: Drive1 lists the mounted volumes, Dir1 the
// directory tree, File1 the BMP, PNG and JPEG files (any letter case) of the directory chosen
// in Dir1.
// A double-click in File1 reports the chosen file.
#include <QObject>
#include <QString>

#include <memory>

class Form1;
class QAbstractFileIconProvider;
class QFileSystemModel;
class QModelIndex;

class NvFileBrowser : public QObject {
    Q_OBJECT
public:
    explicit NvFileBrowser(Form1 &form, QObject *parent = nullptr);
    ~NvFileBrowser() override;

    // OpenFile: shows the three lists, starting at startDir the first time.
    void show(const QString &startDir);
    void hide();
    // The directory File1 lists.
    QString fileDirectory() const;
    void setDirectory(const QString &dir);

signals:
    void fileChosen(const QString &dir, const QString &name);

private:
    void prepareModels();
    void fillDrives();
    void driveChanged(int index);
    void dirChanged(const QModelIndex &current);
    void fileDoubleClicked(const QModelIndex &index);
    void revealCurrentDirectory(const QString &loaded);

    Form1 &m_form;
    std::unique_ptr<QAbstractFileIconProvider> m_icons; // outlives both models
    QFileSystemModel *m_dirs = nullptr;                 // both made on first use
    QFileSystemModel *m_files = nullptr;
    bool m_shown = false;
    bool m_revealing = false;
};
