/*
 * Builds the panel that chooses the chip, port and options, and runs one job at a time on a thread
 * of its own. A click collects what the job needs (the table's images, or a dialog's answer) and
 * gives startJob an operation; startJob reads the settings, moves a new Ferrolin to a new thread
 * and connects the signals that later take both down. A thread pointer that is set means that a
 * job is running: the click handlers test it, and endJob clears it when the thread object is
 * destroyed. The same buttons stop a job, by asking its thread for an interruption.
 */
#include "com_box.h"

#include "native_file.h"
#include "native_path.h"
#include "update_ports_event_filter.h"

#include <ferrolin/ferrolin.h>
#include <ferrolin/flash_commands.h>
#include <ferrolin/options.h>
#include <ferrolin/port_adapter.h>
#include <ferrolin/stub_hint.h>
#include <ferrolin/trace_file.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QToolButton>

#include <memory>

namespace {

// The line speeds that flashing uses.
const QStringList offered_bauds{"auto",   "115200",  "230400", "460800",
                                "921600", "1500000", "2000000"};

// Contents margins of the panel's grid: left, top, right, bottom.
constexpr int margin_left = 11;
constexpr int margin_top = 0;
constexpr int margin_right = 11;
constexpr int margin_bottom = 11;

constexpr int percent = 100;

QComboBox* selector(const QString& name, const QStringList& items, const QString& tool_tip)
{
    auto* combobox = new QComboBox;
    // The object name is also the key under which the choice is remembered (see setting_key), so
    // renaming a widget loses its saved value.
    combobox->setObjectName(name);
    combobox->addItems(items);
    combobox->setToolTip(tool_tip);
    return combobox;
}

// N is deduced from the array, so the list follows the table when entries are added. A plain
// pointer would not compile here.
template <size_t N> QStringList names(const char* const (&table)[N])
{
    QStringList list;
    for (const char* name : table)
        list.append(name);
    return list;
}

QCheckBox* setting_switch(const QString& name, const QString& tool_tip, const QString& text = {})
{
    auto* checkbox = new QCheckBox(text);
    checkbox->setObjectName(name);
    checkbox->setToolTip(tool_tip);
    return checkbox;
}

QPushButton* run_button(const QString& name, const QString& text, const QIcon& icon)
{
    auto* button = new QPushButton(icon, text);
    button->setObjectName(name);
    // Checkable, so that clicked(bool) carries the new state: true asks for a start, false for a
    // stop.
    button->setCheckable(true);
    return button;
}

// Tells how to reach the ROM bootloader of a chip that has no flasher stub.
void hint_without_stub(esp_loader_error_t err, target_chip_t found_before)
{
    if (const std::optional<target_chip_t> chip = chip_without_stub(err, found_before))
        qWarning().noquote().nospace()
            << "The " << chips[*chip] << " has no flasher stub: tick \"--no-stub\" under "
            << "\"Settings\" to talk to its ROM bootloader";
}

QString setting_key(const QObject* widget)
{
    // The combo box "baud" is kept under "settings/baud". Two widgets of one name would overwrite
    // each other's value.
    return "settings/" + widget->objectName();
}

} // namespace

ComBox::ComBox(QWidget* parent) : QGroupBox(parent)
{
    _chip_combobox = selector("chip", names(chips), "Target chip type");
    _chip_combobox->setCurrentIndex(
        _chip_combobox->findText("auto", Qt::MatchExactly | Qt::MatchCaseSensitive));
    _port_combobox = selector("port", {"auto"}, "Serial port device");
    // The item's data is the port's name; its text may add what the port is. A device path can
    // be typed in as well.
    _port_combobox->setItemData(0, "auto");
    _port_combobox->setEditable(true);
    // A typed path stays in the edit field and does not become an item, so the items remain those
    // the program put there.
    _port_combobox->setInsertPolicy(QComboBox::NoInsert);
    _port_combobox->installEventFilter(new UpdatePortsEventFilter(this));
    _baud_combobox =
        selector("baud", offered_bauds, "Serial port baud rate used when flashing/reading");
    _before_combobox =
        selector("before", names(befores), "What to do before connecting to the chip");
    _after_combobox = selector("after", names(afters), "What to do after Ferrolin is finished");

    _no_stub_checkbox = setting_switch(
        "no_stub", "Disable launching the flasher stub, only talk to ROM bootloader");
    _trace_checkbox = setting_switch("trace", "Enable trace-level output of Ferrolin interactions");
    _verify_checkbox = setting_switch(
        "verify", "Compare each written image with the chip's digest of it", "Verify after write");
    _verify_checkbox->setChecked(true);
    _compress_checkbox =
        setting_switch("compress", "Send each image deflated; check each by digest");
    _skip_unchanged_checkbox = setting_switch(
        "skip_unchanged", "Leave each 64 KiB piece of an image that the flash holds already");

    _fast_program_checkbox = new QCheckBox("fast_program");
    _fast_program_checkbox->setObjectName("fast_program");
    // The tool tip is in Polish: unchecked stands for 460800 baud, checked for 1500000 baud.
    // currentSettings passes the state on beside the text of the baud selector.
    _fast_program_checkbox->setToolTip("Odznaczony: 460800 baud, zaznaczony: 1500000 baud");

    QIcon run_icon;
    run_icon.addFile(":/dark/play.svg", QSize(), QIcon::Normal, QIcon::Off);
    // The On state is the checked button, so the stop icon appears as soon as a start is clicked
    // and goes when the button is unchecked.
    run_icon.addFile(":/dark/stop.svg", QSize(), QIcon::Normal, QIcon::On);
    _flash_button = run_button("flash", "Flash", run_icon);
    // This button is labelled "Read MAC" and runs Ferrolin::erase through eraseButtonClicked; the
    // button labelled "Erase" is _erase_flash_button.
    _erase_button = run_button("read_mac", "Read MAC", run_icon);
    _verify_button = run_button("verify_flash", "Verify", run_icon);
    _read_button = run_button("read_flash", "Read flash", run_icon);
    _erase_flash_button = run_button("erase", "Erase", run_icon);
    _flash_id_button = run_button("flash_id", "Flash ID", run_icon);
    connect(_flash_button, &QPushButton::clicked, this, &ComBox::flashButtonClicked);
    connect(_erase_button, &QPushButton::clicked, this, &ComBox::eraseButtonClicked);
    connect(_verify_button, &QPushButton::clicked, this, &ComBox::verifyClicked);
    connect(_read_button, &QPushButton::clicked, this, &ComBox::readClicked);
    connect(_erase_flash_button, &QPushButton::clicked, this, &ComBox::eraseFlashClicked);
    connect(_flash_id_button, &QPushButton::clicked, this, &ComBox::flashIdClicked);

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
    // Must come after the selectors and check boxes above have been created, since it places them
    // in its layout.
    _settings = settingsGroup();
    // Connected to toggled and not to clicked, so that restoreSettings, which sets the state from
    // code, opens the panel as well.
    connect(_settings_button, &QToolButton::toggled, this, [this](bool open) {
        _settings->setVisible(open);
        _settings_button->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });

    auto* commands = new QHBoxLayout;
    commands->setContentsMargins(QMargins());
    for (QPushButton* button :
         {_verify_button, _read_button, _erase_flash_button, _flash_id_button})
        commands->addWidget(button);

    auto* layout = new QGridLayout;
    layout->addWidget(_fast_program_checkbox, 0, 0);
    // Column 1 of this row is left free for the widget that addBesideFlash puts there.
    layout->addWidget(_flash_button, 1, 0);
    layout->addWidget(_erase_button, 2, 0);
    layout->addLayout(commands, 3, 0);
    layout->addWidget(_progress, 4, 0);
    layout->addWidget(_settings_button, 5, 0);
    layout->addWidget(_settings, 6, 0);
    layout->setContentsMargins(margin_left, margin_top, margin_right, margin_bottom);
    setLayout(layout);

    setFocusProxy(_fast_program_checkbox);
    const QList<QWidget*> tab_order{_fast_program_checkbox,
                                    _flash_button,
                                    _erase_button,
                                    _verify_button,
                                    _read_button,
                                    _erase_flash_button,
                                    _flash_id_button,
                                    _settings_button,
                                    _chip_combobox,
                                    _port_combobox,
                                    _baud_combobox,
                                    _before_combobox,
                                    _after_combobox,
                                    _no_stub_checkbox,
                                    _trace_checkbox,
                                    _compress_checkbox,
                                    _skip_unchanged_checkbox,
                                    _verify_checkbox};
    // setTabOrder links two widgets at a time, so each is chained to the one before it. Qt needs
    // both in the same window, which holds once setLayout has given them this parent.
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
        // The deleteLater queued to this thread is not handled while it waits, so the object is
        // deleted here. Its destroyed signal still runs endJob, which touches the buttons and the
        // progress bar; that works because the child widgets outlive the body of this destructor.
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
    switch_row->addWidget(new QLabel("Compress"));
    switch_row->addWidget(_compress_checkbox);
    switch_row->addWidget(new QLabel("Skip unchanged"));
    switch_row->addWidget(_skip_unchanged_checkbox);
    switch_row->addStretch();

    // Two settings to a row where they are short, so that the open settings leave the table and
    // the log their room; the port, which can be a long device path, has a row of its own.
    auto* form = new QGridLayout;
    form->setObjectName("settings_form");
    form->setContentsMargins(QMargins());
    // The label goes into `column` and the field starts in the next one: "Port" with column 0 and
    // span 3 fills columns 1 to 3, while "After" with column 2 has its field in column 3.
    const auto add = [form](const QString& label, QWidget* field, int row, int column, int span) {
        auto* name = new QLabel(label);
        name->setBuddy(field);
        form->addWidget(name, row, column);
        form->addWidget(field, row, column + 1, 1, span);
    };
    add("Chip", _chip_combobox, 0, 0, 1);
    add("Baud rate", _baud_combobox, 0, 2, 1);
    add("Port", _port_combobox, 1, 0, 3);
    add("Before", _before_combobox, 2, 0, 1);
    add("After", _after_combobox, 2, 2, 1);
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);
    form->addLayout(switch_row, 3, 0, 1, 4);
    // The write's own switches, one row each.
    form->addWidget(_verify_checkbox, 4, 0, 1, 4);

    auto* group = new QWidget;
    group->setObjectName("settings");
    group->setLayout(form);
    // Starts closed, in step with the unchecked settings button and its right arrow.
    group->hide();
    return group;
}

QList<QPushButton*> ComBox::startButtons() const
{
    // startJob disables the others in this list and endJob enables them all again. A new button
    // that starts a job belongs here, or it stays enabled while one runs.
    return {_flash_button, _erase_button,       _verify_button,
            _read_button,  _erase_flash_button, _flash_id_button};
}

void ComBox::saveSettings(QSettings& settings) const
{
    for (const QComboBox* combobox :
         {_chip_combobox, _baud_combobox, _before_combobox, _after_combobox})
        settings.setValue(setting_key(combobox), combobox->currentText());
    // Saved through selected_port and not as the text shown, because an item's text may say more
    // than the port's name; restoreSettings looks this value up among the items' data.
    settings.setValue(setting_key(_port_combobox), selected_port(_port_combobox));
    // Takes in every check box below this panel, so a new one is remembered without a change here,
    // provided that it has an object name of its own.
    for (const QCheckBox* checkbox : findChildren<QCheckBox*>())
        settings.setValue(setting_key(checkbox), checkbox->isChecked());
    settings.setValue("settings/open", _settings_button->isChecked());
}

// A remembered value that is no longer among the choices leaves the choice as it is.
void ComBox::restoreSettings(const QSettings& settings)
{
    for (QComboBox* combobox :
         {_chip_combobox, _baud_combobox, _before_combobox, _after_combobox}) {
        const int index = combobox->findText(settings.value(setting_key(combobox)).toString(),
                                             Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index != -1)
            combobox->setCurrentIndex(index);
    }
    const QString port = settings.value(setting_key(_port_combobox), "auto").toString();
    // A port that is not among the items, such as a typed path or a device now unplugged, is put
    // back as typed text instead of being dropped.
    const int port_index = _port_combobox->findData(port);
    if (port_index != -1)
        _port_combobox->setCurrentIndex(port_index);
    else
        _port_combobox->setEditText(port);
    for (QCheckBox* checkbox : findChildren<QCheckBox*>()) {
        const QVariant value = settings.value(setting_key(checkbox));
        // Without a saved value the box keeps the state the constructor gave it; "verify" thus
        // starts checked on a first run.
        if (value.isValid())
            checkbox->setChecked(value.toBool());
    }
    _settings_button->setChecked(settings.value("settings/open", false).toBool());
}

bool ComBox::jobRunning() const
{
    // True from startJob until endJob clears the pointer, so also for the short time in which the
    // thread has finished but is not yet deleted.
    return _thread != nullptr;
}

void ComBox::stopJob()
{
    // Only a request: the job goes on until it notices, and the button keeps its "Stop" label
    // until endJob.
    if (_thread && _thread->isRunning())
        _thread->requestInterruption();
}

void ComBox::binaries(QList<Bin> bins)
{
    _bins = bins;
}

void ComBox::writeRefused()
{
    // Read by wantedImages right after it has emitted imagesWanted; it counts only when set during
    // that signal.
    _refused = true;
}

std::optional<ReadRequest> ComBox::askRead()
{
    ReadFlashDialog dialog(QString(), this);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.request();
}

std::optional<EraseRequest> ComBox::askErase()
{
    EraseDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.request();
}

bool ComBox::confirm(const QString& question)
{
    QMessageBox box(QMessageBox::Warning, "Erase", question, QMessageBox::NoButton, this);
    QPushButton* erase = box.addButton("Erase", QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(QMessageBox::Cancel);
    // Cancel is the default, so pressing Enter does not erase. Closing the box with Escape also
    // counts as Cancel and gives false.
    box.setDefaultButton(keep);
    box.exec();
    return box.clickedButton() == erase;
}

// The images of the checked rows, as the table publishes them when asked; nothing when the
// table refuses or no row is checked: nothing is sent then.
std::optional<QList<Bin>> ComBox::wantedImages(QPushButton* button)
{
    // The answer is read straight after the emit, so whoever calls binaries or writeRefused must
    // do so within the signal, over a direct connection. The flag is cleared first, or an earlier
    // refusal would block this start.
    _refused = false;
    emit imagesWanted();
    if (_refused) {
        // The click has already checked the button. setChecked does not emit clicked, so taking
        // the check back is not mistaken for a request to stop.
        button->setChecked(false);
        return std::nullopt;
    }
    if (_bins.isEmpty()) {
        button->setChecked(false);
        qWarning().noquote() << "Nothing to write: no row is checked; nothing was sent";
        return std::nullopt;
    }
    return _bins;
}

void ComBox::flashButtonClicked(bool start)
{
    if (start && !_thread) {
        const std::optional<QList<Bin>> bins = wantedImages(_flash_button);
        if (!bins)
            return;
        // As the command line: checked is its default, unchecked is --no-verify.
        const Ferrolin::Verify verify =
            _verify_checkbox->isChecked() ? Ferrolin::Verify::by_default : Ferrolin::Verify::never;
        // The images need not be captured: startJob gives _bins to the Ferrolin it creates. The
        // verify choice is copied, as the operation runs on the job's thread.
        startJob(_flash_button, [verify](Ferrolin& job) {
            job.setVerify(verify);
            return job.flash();
        });
        return;
    }
    // Reached only for a stop or while a job is running. buttonClicked returns before it uses the
    // action in both cases, which is why the other handlers can pass nullptr.
    buttonClicked(start, _flash_button, &Ferrolin::flash);
}

void ComBox::eraseButtonClicked(bool start)
{
    buttonClicked(start, _erase_button, &Ferrolin::erase);
}

void ComBox::verifyClicked(bool start)
{
    if (!start || _thread) {
        buttonClicked(start, _verify_button, nullptr);
        return;
    }
    const std::optional<QList<Bin>> bins = wantedImages(_verify_button);
    if (!bins)
        return;
    // Holds its own copy of the images, because the operation runs on another thread after this
    // function has returned.
    startJob(_verify_button, [images = *bins](Ferrolin& job) {
        return job.run([&images] { return verify_flash(images); });
    });
}

void ComBox::readClicked(bool start)
{
    if (!start || _thread) {
        buttonClicked(start, _read_button, nullptr);
        return;
    }
    // The dialog comes before startJob, so a cancelled request leaves no thread behind and only
    // the button has to be reset.
    const std::optional<ReadRequest> request = askRead();
    if (!request) {
        _read_button->setChecked(false);
        return;
    }
    startJob(_read_button, [request = *request](Ferrolin& job) {
        // The file lives on the job's thread, and takes the bytes only when the read succeeded.
        SaveFile file(request.path);
        if (!file.open()) {
            qCritical().noquote() << "Cannot write the file:" << quoted_path(request.path);
            return ESP_LOADER_ERROR_FAIL;
        }
        const ReadOutput output{readable_path(request.path), [&file](const QByteArray& bytes) {
                                    return file.commit(bytes) ? QString() : file.errorString();
                                }};
        return job.run([&] { return read_flash(request.address, request.size, output); });
    });
}

void ComBox::eraseFlashClicked(bool start)
{
    if (!start || _thread) {
        buttonClicked(start, _erase_flash_button, nullptr);
        return;
    }
    const std::optional<EraseRequest> request = askErase();
    // The question is asked only when the dialog returned a request; either refusal ends here with
    // nothing started.
    if (!request || !confirm(erase_question(*request))) {
        _erase_flash_button->setChecked(false);
        return;
    }
    startJob(_erase_flash_button, [request = *request](Ferrolin& job) {
        return job.run([&request] {
            // With `all` set, the address and size of the request are not used.
            return request.all ? erase_all() : erase_region(request.address, request.size);
        });
    });
}

void ComBox::flashIdClicked(bool start)
{
    if (!start || _thread) {
        buttonClicked(start, _flash_id_button, nullptr);
        return;
    }
    startJob(_flash_id_button, [](Ferrolin& job) { return job.run(flash_id); });
}

void ComBox::buttonClicked(bool start, QPushButton* button,
                           esp_loader_error_t (Ferrolin::*action)())
{
    // The order matters: a click that unchecks the button of the running job must stop it, and
    // would otherwise end up in the refusal below.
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
    startJob(button, [action](Ferrolin& job) { return (job.*action)(); });
}

void ComBox::startJob(QPushButton* button, const Operation& operation)
{
    // Parsed before anything is changed, so on an error it is enough to uncheck the button and
    // show the reason.
    const JobSettingsParse settings = currentSettings();
    if (!settings.settings) {
        button->setChecked(false);
        qCritical().noquote() << settings.error;
        return;
    }
    const bool stub = settings.settings->stub;

    // Kept for endJob, since the label is replaced by "Stop" while the job runs.
    const QString text = button->text();
    emit jobStarted(text);
    if (settings.settings->trace)
        qInfo().noquote() << "The byte trace of this job goes to" << trace_file_path();
    button->setText("Stop");
    // The button that was clicked stays enabled, as it is now the one that stops the job.
    for (QPushButton* other : startButtons())
        other->setEnabled(other == button);

    _thread = new QThread;
    // Created without a parent, since Qt does not move an object that has one to another thread.
    _ferrolin = new Ferrolin(*settings.settings, _bins);
    _ferrolin->moveToThread(_thread);
    // The job holds the images now; the next start reads them afresh.
    _bins.clear();

    // No job runs now, so the protocol's record of the chip found last is settled.
    const target_chip_t found_before = esp_loader_get_target();
    // Shared, because the two lambdas that use these values run after startJob has returned. The
    // job's thread writes them and the destroyed handler reads them once that thread has finished,
    // so no lock is needed.
    const auto flash_size = std::make_shared<uint32_t>(0);
    const auto succeeded = std::make_shared<bool>(false);
    // The port the chip answered on, which the search may have found among several.
    const auto chip_port = std::make_shared<QString>();
    // With the job as context, which now lives on the new thread, the operation runs there and
    // leaves the window responsive.
    connect(_thread, &QThread::started, _ferrolin,
            [job = _ferrolin, operation, stub, found_before, flash_size, succeeded, chip_port] {
                const esp_loader_error_t err = operation(*job);
                *succeeded = err == ESP_LOADER_SUCCESS;
                if (err == ESP_LOADER_SUCCESS) {
                    *flash_size = esp_loader_detected_flash_size();
                    *chip_port = job->port().port_name();
                }
                // The hint speaks of the flasher stub, so it is of no use when the stub was
                // switched off.
                if (err != ESP_LOADER_SUCCESS && stub)
                    hint_without_stub(err, found_before);
            });
    showProgress(_ferrolin);
    // The teardown is a chain: the job's finished signal ends the thread's loop and has the job
    // deleted, the thread's own finished signal has the thread object deleted, and its destroyed
    // signal runs endJob. A break in the chain would leave the panel in its running state.
    connect(_ferrolin, &Ferrolin::finished, _thread, &QThread::quit);
    connect(_ferrolin, &Ferrolin::finished, _ferrolin, &QObject::deleteLater);
    connect(_thread, &QThread::finished, _thread, &QObject::deleteLater);
    // Waits for destroyed and not for finished, so that _thread is cleared only once its object is
    // going away. The copy of the settings is mutable because the port in it may be replaced.
    connect(
        _thread, &QObject::destroyed, _thread,
        [this, button, text, flash_size, succeeded, chip_port,
         job_settings = *settings.settings]() mutable {
            // Comes before the signals, so that whoever handles them finds jobRunning() false and
            // the buttons enabled.
            endJob(button, text);
            if (*flash_size != 0)
                emit flashSizeReported(*flash_size);
            // Filled only on success. A job started with "auto" then reports the port that was
            // found; a failed one reports the port as it was chosen.
            if (!chip_port->isEmpty())
                job_settings.port = *chip_port;
            emit jobEnded(*succeeded, job_settings);
        },
        Qt::DirectConnection);

    // A command that reports no share of its work shows a busy bar.
    if (button != _flash_button)
        _progress->setRange(0, 0);
    // Started last: with the connections made by now, even a job that ends at once is seen to
    // finish.
    _thread->start();
}

JobSettingsParse ComBox::currentSettings() const
{
    // The values are matched by position, so their order has to follow the fields of the structure
    // that parse_job_settings takes.
    return parse_job_settings({
        _chip_combobox->currentText(),
        selected_port(_port_combobox),
        _baud_combobox->currentText(),
        _before_combobox->currentText(),
        _after_combobox->currentText(),
        _no_stub_checkbox->isChecked() ? "no-stub" : "",
        _trace_checkbox->isChecked() ? "trace" : "",
        _fast_program_checkbox->isChecked(),
        _compress_checkbox->isChecked(),
        _skip_unchanged_checkbox->isChecked(),
    });
}

QStringList ComBox::laneOptions() const
{
    QStringList options;
    // Lists a choice only when it differs from the usual one: baud 921600 with the other selectors
    // at their usual values adds just "--baud" and "921600". The port is not part of the list.
    const auto choice = [&options](const char* option, const QComboBox* box, const char* usual) {
        if (box->currentText() != usual)
            options << option << box->currentText();
    };
    choice("--chip", _chip_combobox, "auto");
    choice("--baud", _baud_combobox, "auto");
    choice("--before", _before_combobox, "default_reset");
    choice("--after", _after_combobox, "hard_reset");
    const auto tick = [&options](const char* option, const QCheckBox* box, bool when) {
        if (box->isChecked() == when)
            options << option;
    };
    tick("--no-stub", _no_stub_checkbox, true);
    tick("--compress", _compress_checkbox, true);
    tick("--skip-unchanged", _skip_unchanged_checkbox, true);
    // The one switch listed when its box is not checked, since verifying is the default.
    tick("--no-verify", _verify_checkbox, false);
    return options;
}

void ComBox::addBesideFlash(QWidget* widget)
{
    // The cast relies on the constructor having installed a QGridLayout. The cell is the free one
    // to the right of the Flash button, and the tab order below follows that place.
    static_cast<QGridLayout*>(layout())->addWidget(widget, 1, 1);
    setTabOrder(_flash_button, widget);
}

void ComBox::endJob(QPushButton* button, const QString& text)
{
    button->setChecked(false);
    button->setText(text);
    for (QPushButton* each : startButtons())
        each->setEnabled(true);
    // Undoes the busy range of 0 to 0 that the other commands set, so the next write shows
    // percentages again.
    _progress->setRange(0, percent);
    _progress->reset();
    // Only forgotten, not deleted: the thread object is already being destroyed when this runs,
    // and the job has its own deleteLater.
    _thread = nullptr;
    _ferrolin = nullptr;
}

void ComBox::showProgress(Ferrolin* job)
{
    connect(job, &Ferrolin::imageStarted, this, [this](int image, int images) {
        // arg() fills in %1 and %2 and leaves %p for the bar, which puts its percentage there: the
        // second of three images at 40 reads "image 2 of 3: 40%". The value goes back to 0 for
        // each image.
        _progress->setFormat(QString("image %1 of %2: %p%").arg(image).arg(images));
        _progress->setValue(0);
    });
    // The bar lives on the window's thread and the job on its own, so Qt queues these calls and
    // the widget is not touched from the job's thread.
    connect(job, &Ferrolin::progress, _progress, &QProgressBar::setValue);
}
