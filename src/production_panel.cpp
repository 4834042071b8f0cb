/*
 * Runs one Lane per serial port and shows each in a table row. Start all only asks for images;
 * setImages() stores them in a temporary folder and builds the shared arguments, startLanes()
 * creates the rows, and startLane() runs a job. laneEnded() counts and logs the result. With
 * Repeat ticked, watchPorts() starts a port's next job once the port has gone and come back, or
 * has a second Lane run whose MAC probeEnded() compares. Row state is kept in _rows by port name,
 * and _stopping holds back new jobs once stopAll() has run.
 */
#include "production_panel.h"

#include "lane_ports.h"

#include <ferrolin/available_port_names.h>

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The order matches the header labels set in the constructor; columns comes last and so counts
// them.
enum Column { port_column, state_column, chip_column, mac_column, time_column, columns };

// A port that is away for less than one interval can go unnoticed.
constexpr std::chrono::milliseconds port_watch_interval{500};
// How often a port that stayed is asked which board it holds.
constexpr std::chrono::milliseconds probe_interval{2000};

bool port_present(const QString& port)
{
    // A device path is found as a file; a name such as COM3 needs the list.
    if (QFile::exists(port))
        return true;
    for (const PortName& listed : available_port_names()) {
        if (listed.name == port)
            return true;
    }
    return false;
}

} // namespace

QString lane_state_text(const LaneStatus& status, bool waiting)
{
    // Waiting hides the last result here; showLane() puts that into the tooltip.
    if (waiting)
        return "waiting for a board";
    switch (status.phase) {
    case LanePhase::connecting:
        return "connecting";
    case LanePhase::writing:
        // Image 2 of 3 at 40 gives "writing 2/3 40 %".
        return QString("writing %1/%2 %3 %")
            .arg(status.image)
            .arg(status.images)
            .arg(status.percentage);
    case LanePhase::verifying:
        return QString("verifying %1/%2").arg(status.image).arg(status.images);
    case LanePhase::passed:
        return "passed";
    case LanePhase::failed:
        return "failed: " + status.error;
    }
    return {};
}

ProductionPanel::ProductionPanel(QWidget* parent)
    : QWidget(parent), _ports(new QLineEdit("auto")), _log_path(new QLineEdit),
      _repeat(new QCheckBox("Repeat")), _start(new QPushButton("Start all")),
      _stop(new QPushButton("Stop all")), _counters(new QLabel),
      _table(new QTableWidget(0, columns))
{
    _ports->setObjectName("ports");
    _ports->setToolTip("The ports of the lanes, comma-separated, or auto: every port");
    _log_path->setObjectName("log_path");
    _log_path->setPlaceholderText("CSV log file (none)");
    _repeat->setObjectName("repeat");
    _repeat->setToolTip("After each board, wait for it to be removed and the next to appear");
    _start->setObjectName("start_all");
    _stop->setObjectName("stop_all");
    _counters->setObjectName("counters");
    _table->setObjectName("lanes");
    _table->setHorizontalHeaderLabels({"Port", "State", "Chip", "MAC", "Time"});
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _table->horizontalHeader()->setSectionResizeMode(state_column, QHeaderView::Stretch);
    _table->verticalHeader()->hide();
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* choose_log = new QToolButton;
    choose_log->setText("…");
    choose_log->setToolTip("Choose the CSV log file");
    connect(choose_log, &QToolButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, "CSV log", _log_path->text(), "CSV files (*.csv)",
                                         nullptr, QFileDialog::DontConfirmOverwrite);
        if (!path.isEmpty())
            _log_path->setText(path);
    });

    auto* settings = new QHBoxLayout;
    settings->addWidget(new QLabel("Ports"));
    settings->addWidget(_ports, 1);
    settings->addWidget(new QLabel("Log"));
    settings->addWidget(_log_path, 1);
    settings->addWidget(choose_log);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(_start);
    buttons->addWidget(_stop);
    buttons->addWidget(_repeat);
    buttons->addStretch();
    buttons->addWidget(_counters);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(settings);
    layout->addWidget(_table);
    layout->addLayout(buttons);

    connect(_start, &QPushButton::clicked, this, [this] {
        // Set before the signal, as a directly connected receiver may call setImages() while the
        // signal is still being emitted.
        _images_wanted = true;
        emit imagesWanted();
    });
    connect(_stop, &QPushButton::clicked, this, &ProductionPanel::stopAll);
    connect(&_port_watch, &QTimer::timeout, this, &ProductionPanel::watchPorts);
    _port_watch.setInterval(port_watch_interval);
    setRunning(false);
    updateCounters();
}

ProductionPanel::~ProductionPanel() = default;

bool ProductionPanel::running() const
{
    // The button's enabled state is the record of this, so only setRunning() may change it.
    return !_start->isEnabled();
}

void ProductionPanel::setLaneProgram(const QString& program)
{
    _lane_program = program;
}

void ProductionPanel::setJobOptions(const QStringList& options)
{
    // Copied into the arguments by setImages(), so a change counts from the next start and not for
    // boards repeated meanwhile.
    _job_options = options;
}

void ProductionPanel::setImages(const QList<Bin>& images)
{
    // Images that come without a click on Start all are ignored, and one click is answered once.
    if (!_images_wanted)
        return;
    _images_wanted = false;
    if (images.isEmpty()) {
        qWarning().noquote() << "Production: no image to write";
        return;
    }
    // Every lane writes exactly the bytes the table read, whatever becomes of the files.
    _image_folder = std::make_unique<QTemporaryDir>();
    _arguments = _job_options;
    _arguments << "write_flash";
    QStringList words;
    for (qsizetype i = 0; i < images.size(); ++i) {
        const Bin& image = images[i];
        QFile file(_image_folder->filePath(QString("image-%1.bin").arg(i + 1)));
        if (!file.open(QIODevice::WriteOnly) || file.write(image.bytes) != image.bytes.size()) {
            qCritical().noquote() << "Production: cannot write the images into"
                                  << _image_folder->path();
            return;
        }
        // Offset 4096 becomes 0x1000; for the log it is joined by a colon to the MD5 of the
        // image's bytes.
        const QString offset = QString("0x%1").arg(image.offset, 0, 16);
        _arguments << offset << file.fileName();
        words.append(offset + ':' +
                     QCryptographicHash::hash(image.bytes, QCryptographicHash::Md5).toHex());
    }
    _image_words = words.join(' ');
    startLanes();
}

void ProductionPanel::startLanes()
{
    // Ports and log are checked before the rows are cleared, so a failed start leaves the last
    // results in the table.
    const LanePorts ports = lane_ports({}, {_ports->text()}, identified_ports());
    if (!ports.error.isEmpty() || ports.ports.isEmpty()) {
        qCritical().noquote() << "Production: ports:"
                              << (ports.error.isEmpty() ? "no serial port found" : ports.error);
        return;
    }
    _logging = !_log_path->text().isEmpty();
    QString error;
    if (_logging && !_log.open(_log_path->text(), &error)) {
        qCritical().noquote() << "Production: cannot write the log" << _log_path->text() << "("
                              << error + ")";
        return;
    }
    // Has to be reset before the first startLane(), as showLane() reads it.
    _stopping = false;
    _rows.clear();
    _table->setRowCount(0);
    for (const QString& port : ports.ports) {
        const int row = _table->rowCount();
        _table->insertRow(row);
        // QTableWidget returns null for a cell without an item, and showLane() writes to the cells
        // without a check.
        for (int column = 0; column < columns; ++column)
            _table->setItem(row, column, new QTableWidgetItem);
        _table->item(row, port_column)->setText(port);
        startLane(port);
    }
    setRunning(true);
    _port_watch.start();
}

void ProductionPanel::stopAll()
{
    // Set first, so that a Lane finishing during the loop neither calls stopAll() again nor leads
    // to another job.
    _stopping = true;
    _port_watch.stop();
    for (auto& [port, row] : _rows) {
        if (row.lane->running())
            row.lane->stop();
        if (row.probe && row.probe->running())
            row.probe->stop();
    }
    setRunning(false);
    // With _stopping set, rows that were waiting show their last result again.
    for (const auto& [port, row] : _rows)
        showLane(port);
}

void ProductionPanel::startLane(const QString& port)
{
    Row& row = _rows[port];
    row.port_gone = false;
    row.no_answer = false;
    // Without a valid time, the first watch round that finds the port still there after the job
    // probes at once.
    row.last_probe.invalidate();
    // Replacing the pointer destroys the former Lane, so this method must not be called from one
    // of that Lane's own signals.
    row.lane = std::make_unique<Lane>(port, _arguments, _lane_program);
    connect(row.lane.get(), &Lane::changed, this, [this, port] { showLane(port); });
    connect(row.lane.get(), &Lane::finished, this, [this, port] { laneEnded(port); });
    connect(row.lane.get(), &Lane::line, this,
            [port](const QString& text) { qInfo().noquote() << "[" + port + "]" << text; });
    row.lane->start();
    showLane(port);
}

void ProductionPanel::showLane(const QString& port)
{
    const int row = rowOf(port);
    const Lane& lane = *_rows[port].lane;
    const LaneStatus& status = lane.status();
    const bool waiting = !lane.running() && _repeat->isChecked() && !_stopping;
    _table->item(row, state_column)->setText(lane_state_text(status, waiting));
    _table->item(row, chip_column)->setText(status.chip);
    _table->item(row, mac_column)->setText(status.mac);
    // The time appears once the job has ended, with one decimal: 12.34 gives "12.3 s".
    _table->item(row, time_column)
        ->setText(lane.running() ? QString() : QString::number(status.seconds, 'f', 1) + " s");
    _table->item(row, state_column)->setToolTip(lane.running() ? QString() : result_text(status));
}

void ProductionPanel::laneEnded(const QString& port)
{
    const LaneStatus& status = _rows[port].lane->status();
    _rows[port].last_mac = status.mac;
    // Every phase other than passed counts as failed.
    ++(status.phase == LanePhase::passed ? _passed : _failed);
    updateCounters();
    if (_logging && !_log.append(status, "write_flash", _image_words))
        qCritical().noquote() << "Production: cannot append the line of" << port << "to"
                              << _log_path->text();
    showLane(port);
    if (_repeat->isChecked() || _stopping)
        return;
    // Without Repeat the last Lane to end brings the panel back to its stopped state: of three,
    // the first two still find another one running.
    for (const auto& [other, row] : _rows) {
        if (row.lane->running())
            return;
    }
    stopAll();
}

void ProductionPanel::watchPorts()
{
    if (!_repeat->isChecked() || _stopping)
        return;
    for (auto& [port, row] : _rows) {
        if (row.lane->running() || (row.probe && row.probe->running()))
            continue;
        // A missing port is only noted, and a later round that finds it again starts a job. A port
        // that stayed is probed once 2000 ms have passed since its last probe began.
        if (!port_present(port))
            row.port_gone = true;
        else if (row.port_gone)
            startLane(port);
        else if (!row.last_probe.isValid() || row.last_probe.elapsed() >= probe_interval.count())
            probe(port);
    }
}

// A MAC read that leaves the board in its bootloader, reported to nobody but the panel.
void ProductionPanel::probe(const QString& port)
{
    Row& row = _rows[port];
    row.last_probe.start();
    row.probe = std::make_unique<Lane>(port, QStringList{"--after", "no_reset", "erase_flash"},
                                       _lane_program);
    connect(row.probe.get(), &Lane::finished, this, [this, port] { probeEnded(port); });
    row.probe->start();
}

void ProductionPanel::probeEnded(const QString& port)
{
    Row& row = _rows[port];
    const LaneStatus& found = row.probe->status();
    // A probe that ends after Stop all or without Repeat must not start a job.
    if (_stopping || !_repeat->isChecked())
        return;
    if (found.phase != LanePhase::passed || found.mac.isEmpty()) {
        // Remembered so that the next answer counts as a new board, even with the same MAC.
        row.no_answer = true;
        return;
    }
    // After a last MAC A, finding A changes nothing, finding B starts a job, and finding A after
    // an unanswered probe starts one too.
    if (row.no_answer || (!row.last_mac.isEmpty() && found.mac != row.last_mac)) {
        startLane(port);
        return;
    }
    // When the last job gave no MAC, the first one found becomes the one to compare with and
    // starts nothing.
    row.last_mac = found.mac;
}

void ProductionPanel::updateCounters()
{
    // The counts go on over several starts, as startLanes() does not reset them.
    _counters->setText(QString("Passed: %1  Failed: %2").arg(_passed).arg(_failed));
}

void ProductionPanel::setRunning(bool running)
{
    // Repeat stays usable, since it is read anew at the end of each job and at each tick.
    _start->setEnabled(!running);
    _stop->setEnabled(running);
    _ports->setEnabled(!running);
    _log_path->setEnabled(!running);
}

int ProductionPanel::rowOf(const QString& port) const
{
    for (int row = 0; row < _table->rowCount(); ++row) {
        if (_table->item(row, port_column)->text() == port)
            return row;
    }
    return -1;
}
