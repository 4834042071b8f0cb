/*
 * Turns what the user types into a checked read or erase request, and words the question asked
 * before an erase. The constructors lay out the fields; the range and file name are not checked
 * until the OK button leads to accept(). There the first problem found is shown and the dialog
 * stays open, or the request is stored and the dialog closes. request() therefore holds the
 * struct's defaults until accept() has succeeded.
 */
#include "command_dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr uint32_t sector_size = 4096;

// A number in C notation, as the command line takes addresses and sizes.
std::optional<uint32_t> number(const QString& text)
{
    bool valid = false;
    // Base 0 lets the prefix choose: "0x1000" and "4096" both give 4096, while "010" is octal 8.
    // Empty text, a negative number or one above 32 bits leaves `valid` false.
    const uint value = text.trimmed().toUInt(&valid, 0);
    return valid ? std::optional<uint32_t>(value) : std::nullopt;
}

// Takes 64 bits so that a sum of address and size can be shown without being cut to 32 bits.
QString hex(uint64_t value)
{
    return "0x" + QString::number(value, 16);
}

QLineEdit* line_edit(const QString& name, const QString& text)
{
    auto* edit = new QLineEdit(text);
    edit->setObjectName(name);
    return edit;
}

QRadioButton* choice(const QString& name, const QString& text)
{
    auto* button = new QRadioButton(text);
    button->setObjectName(name);
    return button;
}

QLabel* problem_label()
{
    auto* label = new QLabel;
    label->setObjectName("problem");
    label->setWordWrap(true);
    return label;
}

QDialogButtonBox* buttons(QDialog* dialog, const QString& ok_text)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    box->button(QDialogButtonBox::Ok)->setText(ok_text);
    // QDialog::accept is virtual, so a click on OK runs the accept() of the dialog's own class,
    // which may refuse and keep the dialog open.
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

} // namespace

ReadFlashDialog::ReadFlashDialog(const QString& folder, QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Read flash");
    _whole = choice("read_whole", "Whole flash");
    QRadioButton* range = choice("read_range", "Range");
    _whole->setChecked(true);
    _address = line_edit("read_address", "0x0");
    _size = line_edit("read_size", "0x1000");
    _file = line_edit("read_file", QDir(folder).filePath("flash.bin"));
    auto* browse = new QPushButton("Choose…");
    browse->setObjectName("read_browse");
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, "Read flash into", _file->text());
        // A cancelled file dialog returns an empty path; the name already in the field then stays.
        if (!path.isEmpty())
            _file->setText(path);
    });
    // Only the size depends on this choice. The address stays editable because a whole read also
    // starts at it.
    const auto show_range = [this] { _size->setEnabled(!_whole->isChecked()); };
    connect(_whole, &QRadioButton::toggled, this, show_range);
    // The button was checked before the signal was connected, so the first state has to be applied
    // by hand.
    show_range();
    _problem = problem_label();

    auto* file_row = new QHBoxLayout;
    file_row->addWidget(_file);
    file_row->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow(_whole);
    form->addRow(range);
    form->addRow("Address", _address);
    form->addRow("Size", _size);
    form->addRow("File", file_row);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(_problem);
    layout->addWidget(buttons(this, "Read"));
}

ReadRequest ReadFlashDialog::request() const
{
    return _request;
}

void ReadFlashDialog::accept()
{
    const std::optional<uint32_t> address = number(_address->text());
    const std::optional<uint32_t> size = number(_size->text());
    // A name that does not exist yet passes, as does an existing regular file; a folder or a
    // device is refused.
    const QFileInfo output(_file->text());
    if (!address)
        _problem->setText("The address must be a number");
    else if (!_whole->isChecked() && (!size || *size == 0))
        _problem->setText("The size must be a number above 0");
    else if (_file->text().isEmpty())
        _problem->setText("The file name is empty");
    else if (output.exists() && !output.isFile())
        _problem->setText("Not a regular file: " + _file->text());
    else {
        // For a whole read the size text is dropped even if it is a valid number, and unreadable
        // text there does not block the read.
        _request = {*address, _whole->isChecked() ? std::nullopt : size, _file->text()};
        QDialog::accept();
    }
}

EraseDialog::EraseDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Erase");
    QRadioButton* region = choice("erase_region", "Erase region");
    _all = choice("erase_all", "Erase all");
    region->setChecked(true);
    _address = line_edit("erase_address", "0x0");
    _size = line_edit("erase_size", "0x1000");
    // No first call is needed here: "Erase region" starts checked, which matches fields that start
    // enabled.
    connect(_all, &QRadioButton::toggled, this, [this](bool all) {
        _address->setEnabled(!all);
        _size->setEnabled(!all);
    });
    _problem = problem_label();

    auto* form = new QFormLayout;
    form->addRow(region);
    form->addRow(_all);
    form->addRow("Address", _address);
    form->addRow("Size", _size);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(_problem);
    layout->addWidget(buttons(this, "Erase…"));
}

EraseRequest EraseDialog::request() const
{
    return _request;
}

void EraseDialog::accept()
{
    // Handled before the fields are parsed, so text left in the disabled fields cannot refuse an
    // erase of everything.
    if (_all->isChecked()) {
        _request = {true, 0, 0};
        QDialog::accept();
        return;
    }
    const std::optional<uint32_t> address = number(_address->text());
    const std::optional<uint32_t> size = number(_size->text());
    // Address 0 passes as a multiple of 4096. 0x1800 is 6144, which leaves 2048, so it is refused.
    if (!address || *address % sector_size != 0)
        _problem->setText("The address must be a multiple of 4096 (0x1000)");
    else if (!size || *size == 0 || *size % sector_size != 0)
        _problem->setText("The size must be a multiple of 4096 (0x1000) above 0");
    else {
        _request = {false, *address, *size};
        QDialog::accept();
    }
}

QString erase_question(const EraseRequest& request)
{
    if (request.all)
        return "Erase the whole flash? Everything on it is lost.";
    // The last address is inclusive: 0x2000 bytes from 0x1000 end at 0x2fff. The sum is made in 64
    // bits, since a range that reaches past 32 bits would otherwise show a small, wrapped end. A
    // size of 0 would name an end before the start; accept() lets none through.
    return QString("Erase %1 bytes of the flash, from %2 to %3? What they hold is lost.")
        .arg(request.size)
        .arg(hex(request.address), hex(uint64_t{request.address} + request.size - 1));
}
