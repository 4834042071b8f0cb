#pragma once

#include "image_list.h"

#include <ferrolin/bin.h>

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTableWidget>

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

    // Adds a row as the user left it (a remembered table); a file gone since is a red row.
    void addSavedRow(const QString& path, const QString& offset, bool checked);
    // The folder the file dialogs open in: the one the last chosen file came from.
    QString lastFolder() const
    {
        return _last_folder;
    }
    void setLastFolder(const QString& folder)
    {
        _last_folder = folder;
    }

signals:
    void binaries(QList<Bin> bins);
    // A write may not start: a checked row cannot be written (each is named in the log).
    void writeRefused();

public slots:
    void removeFiles();
    void removeAllFiles();
    // Removes the row of the current cell.
    void removeCurrentRow();
    void addDirectory();
    // "Add binaries" adds to the rows there are; "Replace" takes their place once the chosen
    // file gave rows.
    void addFiles();
    void replaceFiles();
    // The chip reported its flash size: rows that end beyond it turn red.
    void setFlashSize(uint32_t flash_size);
    // Reads the images of the checked rows as their files are now and publishes them, unless a
    // checked row cannot be written: then each such row is named in the log with the reason,
    // and writeRefused is emitted instead. Each file that changed since it was examined is named.
    void readBinaries();

protected:
    // The choices of the file dialogs; an empty list or path means the dialog was cancelled.
    virtual QStringList chooseFiles();
    virtual QString chooseDirectory();

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void fitOffsetTitle();
    void importFiles(const QStringList& paths, bool replace);
    void importFile(const QString& path);
    void validate(int row, int col);
    void paintRows();
    void paint(int row, int col);
    void showRows();
    void setRowItems(int row);
    void removeImageRow(int row);
    void importRows(const QString& source, QList<ImageRow> rows);
    void addRow(ImageRow image);
    // A non-null archive folder confines the images of the rows to that folder.
    void addDir(QString dir_path, std::shared_ptr<const QTemporaryDir> archive = {});
    void addBin(QString bin_path, QString offset);
    void addJson(QString json_path, std::shared_ptr<const QTemporaryDir> archive = {});
    void addAr(QString ar_path);

    ImageList _images;
    // The rows of the imports since the last choice; a Replace takes their place.
    QList<ImageRow> _imported;
    QString _last_folder;
    static const QColor _red;
    static const QColor _green;
    static const QColor _dimmed;
    // Marks a red cell for those who cannot tell the colours apart, and an offset inside a
    // sector; one icon each, so that setting it again is no change of the cell.
    const QIcon _problem_icon;
    const QIcon _warning_icon;
};
