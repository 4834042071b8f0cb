#pragma once

#include <ferrolin/bin.h>

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QTableWidget>

#include <functional>

// The window's list of images: one row per image file with a check box and its flash offset.
// Every cell is validated and painted when it changes, and the images of all checked, valid rows
// are then published through binaries.
class BinTable : public QTableWidget {
    Q_OBJECT

public:
    explicit BinTable(QWidget* parent = nullptr);

signals:
    void binaries(QList<Bin> bins);

public slots:
    void removeFiles();
    void removeAllFiles();
    void addDirectory();
    void addFiles();
    // A warning for each checked row that a write leaves out, naming the row and why.
    void reportSkippedRows();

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
    void showProblem(QTableWidgetItem* cell, const QString& problem);
    void refuse(QTableWidgetItem* path, const QString& reason);
    void readBinaries();
    void importRows(const std::function<void()>& add);
    // A non-empty archive folder confines the images of the rows to that folder.
    void addDir(QString dir_path, QString archive_folder = {});
    void addBin(QString bin_path, QString offset, QString archive_folder = {});
    void addJson(QString json_path, QString archive_folder = {});
    void addAr(QString ar_path);

    static const QColor _red;
    static const QColor _green;
    // Marks a red cell for those who cannot tell the colours apart; one icon, so that setting
    // it again is no change of the cell.
    const QIcon _problem_icon;
    // The path cell's record of the folder an archive was unpacked into (beside problem_role).
    static constexpr int _archive_folder_role = Qt::UserRole + 1;
};
