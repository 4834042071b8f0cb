#pragma once

#include <ferrolin/bin.h>

#include <QColor>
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

protected:
    // The choices of the file dialogs; an empty path means the dialog was cancelled.
    virtual QString chooseFile();
    virtual QString chooseDirectory();

private:
    void validate(int row, int col);
    void paint(int row, int col);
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
    // The path cell's record of the folder an archive was unpacked into.
    static constexpr int _archive_folder_role = Qt::UserRole;
};
