#include "com_box.h"

#include "update_ports_event_filter.h"

#include <ferrolin/ferrolin.h>
#include <ferrolin/options.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QThread>
#include <QToolButton>

namespace {

// The highest rate the baud selector offers.
constexpr qint32 max_offered_baud = 115200;

// Contents margins of the panel's grid: left, top, right, bottom.
constexpr int margin_left = 11;
constexpr int margin_top = 0;
constexpr int margin_right = 11;
constexpr int margin_bottom = 11;

constexpr int percent = 100;

QComboBox* selector(const QString& name, const QStringList& items, const QString& tool_tip)
{
    auto* combobox = new QComboBox;
    combobox->setObjectName(name);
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

QCheckBox* setting_switch(const QString& name, const QString& tool_tip)
{
    auto* checkbox = new QCheckBox;
    checkbox->setObjectName(name);
    checkbox->setToolTip(tool_tip);
    return checkbox;
}

QPushButton* run_button(const QString& name, const QString& text, const QIcon& icon)
{
    auto* button = new QPushButton(icon, text);
    button->setObjectName(name);
    button->setCheckable(true);
    return button;
}

// The ESP32-C5 and ESP32-P4 refuse the stub connection; with an ESP8266 the empty stub fails
// after the chip was found, which a change of the found chip during the job shows. Then the log
// tells how to reach their ROM bootloader instead.
void hint_without_stub(esp_loader_error_t err, target_chip_t found_before)
{
    const target_chip_t target = esp_loader_get_target();
    const bool refused = err == ESP_LOADER_ERROR_UNSUPPORTED_CHIP && target < ESP_UNKNOWN_CHIP;
    const bool empty_stub = target == ESP8266_CHIP && found_before != ESP8266_CHIP;
    if (!refused && !empty_stub)
        return;
    qWarning().noquote().nospace()
        << "The " << chips[target] << " has no flasher stub: tick \"--no-stub\" under "
        << "\"Settings\" to talk to its ROM bootloader";
}

} // namespace

ComBox::ComBox(QWidget* parent) : QGroupBox(parent)
{
    _chip_combobox = selector("chip", names(chips), "Target chip type");
    _chip_combobox->setCurrentIndex(
        _chip_combobox->findText("auto", Qt::MatchExactly | Qt::MatchCaseSensitive));
    _port_combobox = selector("port", {"auto"}, "Serial port device");
    // The item's data is the port's name; its text may add the port's description.
    _port_combobox->setItemData(0, "auto");
    _port_combobox->installEventFilter(new UpdatePortsEventFilter(this));
    _baud_combobox =
        selector("baud", baud_rates(), "Serial port baud rate used when flashing/reading");
    _before_combobox =
        selector("before", names(befores), "What to do before connecting to the chip");
    _after_combobox = selector("after", names(afters), "What to do after Ferrolin is finished");

    _no_stub_checkbox = setting_switch(
        "no_stub", "Disable launching the flasher stub, only talk to ROM bootloader");
    _trace_checkbox = setting_switch("trace", "Enable trace-level output of Ferrolin interactions");

    _fast_program_checkbox = new QCheckBox("fast_program");
    _fast_program_checkbox->setObjectName("fast_program");
    _fast_program_checkbox->setToolTip("Odznaczony: 460800 baud, zaznaczony: 1500000 baud");

    QIcon run_icon;
    run_icon.addFile(":/dark/play.svg", QSize(), QIcon::Normal, QIcon::Off);
    run_icon.addFile(":/dark/stop.svg", QSize(), QIcon::Normal, QIcon::On);
    _flash_button = run_button("flash", "Flash", run_icon);
    _erase_button = run_button("read_mac", "Read MAC", run_icon);
    connect(_flash_button, &QPushButton::clicked, this, &ComBox::flashButtonClicked);
    connect(_erase_button, &QPushButton::clicked, this, &ComBox::eraseButtonClicked);

    _progress = new QProgressBar;
    _progress->setObjectName("progress");
    _progress->setRange(0, percent);
    _progress->reset();

    _settings_button = new QToolButton;
    _settings_button->setObjectName("settings_button");
    _settings_button->setText("Settings");
    _settings_button->setCheckable(true);
    _settings_button->setArrowType(Qt::RightArrow);
    _settings_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _settings = settingsGroup();
    connect(_settings_button, &QToolButton::toggled, this, [this](bool open) {
        _settings->setVisible(open);
        _settings_button->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });

    auto* layout = new QGridLayout;
    layout->addWidget(_fast_program_checkbox, 0, 0);
    layout->addWidget(_flash_button, 1, 0);
    layout->addWidget(_erase_button, 2, 0);
    layout->addWidget(_progress, 3, 0);
    layout->addWidget(_settings_button, 4, 0);
    layout->addWidget(_settings, 5, 0);
    layout->setContentsMargins(margin_left, margin_top, margin_right, margin_bottom);
    setLayout(layout);

    setFocusProxy(_fast_program_checkbox);
    const QList<QWidget*> tab_order{_fast_program_checkbox, _flash_button,    _erase_button,
                                    _settings_button,       _chip_combobox,   _port_combobox,
                                    _baud_combobox,         _before_combobox, _after_combobox,
                                    _no_stub_checkbox,      _trace_checkbox};
    for (qsizetype i = 1; i < tab_order.size(); ++i)
        setTabOrder(tab_order.at(i - 1), tab_order.at(i));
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
}

QWidget* ComBox::settingsGroup()
{
    auto* switch_row = new QHBoxLayout;
    switch_row->addWidget(new QLabel("--no-stub"));
    switch_row->addWidget(_no_stub_checkbox);
    switch_row->addWidget(new QLabel("--trace"));
    switch_row->addWidget(_trace_checkbox);
    switch_row->addStretch();

    auto* form = new QFormLayout;
    form->setContentsMargins(QMargins());
    form->addRow("Chip", _chip_combobox);
    form->addRow("Port", _port_combobox);
    form->addRow("Baud rate", _baud_combobox);
    form->addRow("Before", _before_combobox);
    form->addRow("After", _after_combobox);
    form->addRow(switch_row);

    auto* group = new QWidget;
    group->setObjectName("settings");
    group->setLayout(form);
    group->hide();
    return group;
}

bool ComBox::jobRunning() const
{
    return _thread != nullptr;
}

void ComBox::stopJob()
{
    if (_thread && _thread->isRunning())
        _thread->requestInterruption();
}

void ComBox::binaries(QList<Bin> bins)
{
    _bins = bins;
}

void ComBox::flashButtonClicked(bool start)
{
    if (start && !_thread)
        emit flashStarting();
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
        stopJob();
        return;
    }

    if (_thread) {
        // The job's settings are process-wide: a second job would overwrite the running one's.
        button->setChecked(false);
        qWarning().noquote() << "A job is already running";
        return;
    }

    const JobSettingsParse settings = parse_job_settings({
        _chip_combobox->currentText(),
        _port_combobox->currentData().toString(),
        _baud_combobox->currentText(),
        _before_combobox->currentText(),
        _after_combobox->currentText(),
        _no_stub_checkbox->isChecked() ? "no-stub" : "",
        _trace_checkbox->isChecked() ? "trace" : "",
        _fast_program_checkbox->isChecked(),
    });
    if (!settings.settings) {
        button->setChecked(false);
        qCritical().noquote() << settings.error;
        return;
    }
    const bool stub = settings.settings->stub;

    const QString text = button->text();
    button->setText("Stop");

    _thread = new QThread;
    _ferrolin = new Ferrolin(*settings.settings, _bins);
    _ferrolin->moveToThread(_thread);
    // The job holds the images now; the next start reads them afresh.
    _bins.clear();

    // No job runs now, so the protocol's record of the chip found last is settled.
    const target_chip_t found_before = esp_loader_get_target();
    connect(_thread, &QThread::started, _ferrolin, [job = _ferrolin, action, stub, found_before] {
        const esp_loader_error_t err = (job->*action)();
        if (err != ESP_LOADER_SUCCESS && stub)
            hint_without_stub(err, found_before);
    });
    showProgress(_ferrolin);
    connect(_ferrolin, &Ferrolin::finished, _thread, &QThread::quit);
    connect(_ferrolin, &Ferrolin::finished, _ferrolin, &QObject::deleteLater);
    connect(_thread, &QThread::finished, _thread, &QObject::deleteLater);
    connect(
        _thread, &QObject::destroyed, _thread,
        [this, button, text] {
            button->setChecked(false);
            button->setText(text);
            _progress->reset();
            _thread = nullptr;
            _ferrolin = nullptr;
        },
        Qt::DirectConnection);

    _thread->start();
}

void ComBox::showProgress(Ferrolin* job)
{
    connect(job, &Ferrolin::imageStarted, this, [this](int image, int images) {
        _progress->setFormat(QString("image %1 of %2: %p%").arg(image).arg(images));
        _progress->setValue(0);
    });
    connect(job, &Ferrolin::progress, _progress, &QProgressBar::setValue);
}
