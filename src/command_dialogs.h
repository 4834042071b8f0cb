#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

class QLabel;
class QLineEdit;
class QRadioButton;

// What "Read flash" reads and where to: without a size, from the address to the end of the flash.
struct ReadRequest {
    uint32_t address = 0;
    std::optional<uint32_t> size;
    QString path;
};

// What "Erase" erases: the whole flash, or `size` bytes at `address` (multiples of 4096).
struct EraseRequest {
    bool all = false;
    uint32_t address = 0;
    uint32_t size = 0;
};

// The range and file of a read, with the refusals of the command line's read_flash.
class ReadFlashDialog : public QDialog {
    Q_OBJECT

public:
    explicit ReadFlashDialog(const QString& folder, QWidget* parent = nullptr);
    ReadRequest request() const;

    void accept() override;

private:
    QRadioButton* _whole;
    QLineEdit* _address;
    QLineEdit* _size;
    QLineEdit* _file;
    QLabel* _problem;
    ReadRequest _request;
};

// The range of an erase, with the refusals of the command line's erase_region.
class EraseDialog : public QDialog {
    Q_OBJECT

public:
    explicit EraseDialog(QWidget* parent = nullptr);
    EraseRequest request() const;

    void accept() override;

private:
    QRadioButton* _all;
    QLineEdit* _address;
    QLineEdit* _size;
    QLabel* _problem;
    EraseRequest _request;
};

// The question before an erase, naming what is erased.
QString erase_question(const EraseRequest& request);
