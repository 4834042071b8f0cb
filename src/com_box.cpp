#include "com_box.h"

#include "update_ports_event_filter.h"

#include <ferrolin/ferrolin.h>
#include <ferrolin/options.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QThread>

namespace {

// The highest rate the baud selector offers.
constexpr qint32 max_offered_baud = 115200;

// Contents margins of the panel's grid: left, top, right, bottom.
constexpr int margin_left = 11;
constexpr int margin_top = 0;
constexpr int margin_right = 11;
constexpr int margin_bottom = 11;

QComboBox* selector(const QStringList& items, const QString& tool_tip)
{
    auto* combobox = new QComboBox;
    combobox->addItems(items);
    combobox->setToolTip(tool_tip);
    return combobox;
}

template <size_t N> QStringList names(const char* const (&table)[N])
{
    QStringList list;
    for (const char* name : table)
        list.append(name);
    return list;
}

QStringList baud_rates()
{
    QStringList list{"auto"};
    for (const qint32 rate : QSerialPortInfo::standardBaudRates()) {
        if (rate <= max_offered_baud)
            list.append(QString::number(rate));
    }
    return list;
}

QCheckBox* hidden_switch(const QString& tool_tip)
{
    auto* checkbox = new QCheckBox;
    checkbox->setToolTip(tool_tip);
    return checkbox;
}

QPushButton* run_button(const QString& text, const QIcon& icon)
{
    auto* button = new QPushButton(icon, text);
    button->setCheckable(true);
    return button;
}

} // namespace

ComBox::ComBox(QWidget* parent) : QGroupBox(parent)
{
    _chip_combobox = selector(names(chips), "Target chip type");
    _chip_combobox->setCurrentIndex(
        _chip_combobox->findText("auto", Qt::MatchExactly | Qt::MatchCaseSensitive));
    _port_combobox = selector({"auto"}, "Serial port device");
    _port_combobox->installEventFilter(new UpdatePortsEventFilter(this));
    _baud_combobox = selector(baud_rates(), "Serial port baud rate used when flashing/reading");
    _before_combobox = selector(names(befores), "What to do before connecting to the chip");
    _after_combobox = selector(names(afters), "What to do after Ferrolin is finished");

    _no_stub_checkbox =
        hidden_switch("Disable launching the flasher stub, only talk to ROM bootloader");
    _trace_checkbox = hidden_switch("Enable trace-level output of Ferrolin interactions");
    _switch_row = new QHBoxLayout;
    _switch_row->addWidget(new QLabel("--no-stub"));
    _switch_row->addWidget(_no_stub_checkbox);
    _switch_row->addWidget(new QLabel("--trace"));
    _switch_row->addWidget(_trace_checkbox);

    _fast_program_checkbox = new QCheckBox("fast_program");
    _fast_program_checkbox->setToolTip("Odznaczony: 460800 baud, zaznaczony: 1500000 baud");

    QIcon run_icon;
    run_icon.addFile(":/dark/play.svg", QSize(), QIcon::Normal, QIcon::Off);
    run_icon.addFile(":/dark/stop.svg", QSize(), QIcon::Normal, QIcon::On);
    _flash_button = run_button("Flash", run_icon);
    _erase_button = run_button("Read MAC", run_icon);
    connect(_flash_button, &QPushButton::clicked, this, &ComBox::flashButtonClicked);
    connect(_erase_button, &QPushButton::clicked, this, &ComBox::eraseButtonClicked);

    auto* layout = new QGridLayout;
    layout->addWidget(_fast_program_checkbox, 0, 0);
    layout->addWidget(_flash_button, 1, 0);
    layout->addWidget(_erase_button, 2, 0);
    layout->setContentsMargins(margin_left, margin_top, margin_right, margin_bottom);
    setLayout(layout);
}

ComBox::~ComBox()
{
    if (_thread) {
        // Destroying a running thread would end the process: stop the job and wait for it. The
        // job's own quit request is queued to this thread, which does not return to its loop.
        _thread->requestInterruption();
        _thread->quit();
        _thread->wait();
        delete _thread;
    }

    // The hidden selectors, switches and labels belong to no widget.
    while (QLayoutItem* item = _switch_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    delete _switch_row;
    delete _chip_combobox;
    delete _port_combobox;
    delete _baud_combobox;
    delete _before_combobox;
    delete _after_combobox;
}

void ComBox::binaries(QList<Bin> bins)
{
    _bins = bins;
}

void ComBox::flashButtonClicked(bool start)
{
    buttonClicked(start, _flash_button, &Ferrolin::flash);
}

void ComBox::eraseButtonClicked(bool start)
{
    buttonClicked(start, _erase_button, &Ferrolin::erase);
}

void ComBox::buttonClicked(bool start, QPushButton* button,
                           esp_loader_error_t (Ferrolin::*action)())
{
    if (!start) {
        if (_thread && _thread->isRunning())
            _thread->requestInterruption();
        return;
    }

    if (_thread) {
        // The job's settings are process-wide: a second job would overwrite the running one's.
        button->setChecked(false);
        qWarning().noquote() << "A job is already running";
        return;
    }

    const QString text = button->text();
    button->setText("Stop");

    const QString no_stub = _no_stub_checkbox->isChecked() ? "no-stub" : "";
    const QString trace = _trace_checkbox->isChecked() ? "trace" : "";

    _thread = new QThread;
    _ferrolin = new Ferrolin(_chip_combobox->currentText(), _port_combobox->currentText(),
                             _baud_combobox->currentText(), _before_combobox->currentText(),
                             _after_combobox->currentText(), no_stub, trace, _bins,
                             _fast_program_checkbox->isChecked());
    _ferrolin->moveToThread(_thread);

    connect(_thread, &QThread::started, _ferrolin, action);
    connect(_ferrolin, &Ferrolin::finished, _thread, &QThread::quit);
    connect(_ferrolin, &Ferrolin::finished, _ferrolin, &QObject::deleteLater);
    connect(_thread, &QThread::finished, _thread, &QObject::deleteLater);
    connect(
        _thread, &QObject::destroyed, _thread,
        [this, button, text] {
            button->setChecked(false);
            button->setText(text);
            _thread = nullptr;
            _ferrolin = nullptr;
        },
        Qt::DirectConnection);

    _thread->start();
}
