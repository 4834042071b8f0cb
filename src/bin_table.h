#pragma once

#include "image_list.h"

#include <ferrolin/bin.h>

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QTableWidget>

#include <functional>
#include <memory>

// The window's list of images: one row per image file with a check box and its flash offset.
// The rows live in an image list that the cells show; each cell is painted from it when it
// changes. The files are read when a write starts, and only then published through binaries.
class BinTable : public QTableWidget {
    Q_OBJECT

public:
    explicit BinTable(QWidget* parent = nullptr);

    const ImageList& images() const
    {
        return _images;
    }

signals:
    void binaries(QList<Bin> bins);

public slots:
    void removeFiles();
    void removeAllFiles();
    void addDirectory();
    void addFiles();
    // Reads the images of the checked, valid rows as their files are now and publishes them;
    // each checked row left out is named in the log with the reason, and each file that changed
    // since it was examined is named too.
    void readBinaries();

protected:
    // The choices of the file dialogs; an empty path means the dialog was cancelled.
    virtual QString chooseFile();
    virtual QString chooseDirectory();

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void fitOffsetTitle();
    void importFile(const QString& path);
    void validate(int row, int col);
    void paint(int row, int col);
    void importRows(const QString& source, QList<ImageRow> rows);
    void addRow(ImageRow image);
    // A non-null archive folder confines the images of the rows to that folder.
    void addDir(QString dir_path, std::shared_ptr<const QTemporaryDir> archive = {});
    void addBin(QString bin_path, QString offset);
    void addJson(QString json_path, std::shared_ptr<const QTemporaryDir> archive = {});
    void addAr(QString ar_path);

    ImageList _images;
    static const QColor _red;
    static const QColor _green;
    // Marks a red cell for those who cannot tell the colours apart; one icon, so that setting
    // it again is no change of the cell.
    const QIcon _problem_icon;
};
