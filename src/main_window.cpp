/*
 * Builds the window, connects its parts and keeps its state between runs. A job that needs images
 * asks for them by signal; the table then reads its files and its result goes to both the
 * connection panel and the production panel. A job that starts from the connection panel first
 * heads the log and stops the monitor. The constructor ends by restoring the saved state, so the
 * widgets must exist by then; closing the window saves that state again, after a question when a
 * job still runs.
 */
#include "main_window.h"

#include "bin_table.h"
#include "com_box.h"
#include "log.h"
#include "monitor_pane.h"
#include "production_panel.h"

#include <ferrolin/trace_file.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString window_title = "Corvane BLE IMU Sensor Flasher";
const QString project_web_address = "https://example.invalid/ferrolin";

constexpr int window_width = 640;
constexpr int window_height = 640;

// Shares of the height between the table and the log pane.
constexpr int bin_table_stretch = 3;
constexpr int log_stretch = 2;

// Names buttons, tabs and shortcuts by the labels they carry in the window, so a label or shortcut
// changed there has to be changed here too.
const QString usage_text = QStringLiteral(
    "1. Add the images: \"Add binaries\" (Ctrl+O) adds an image file (.bin, written at "
    "0x10000), a build description flasher_args.json or a zip archive of a build to the "
    "table; \"Replace\" (Ctrl+Shift+O) takes the place of the rows. Files can be dropped on "
    "the table too.\n\n"
    "2. Check the table: only checked rows are written; a red cell says why in its tooltip, a "
    "warning icon marks an offset inside a sector. Delete removes a row; the right mouse "
    "button offers more.\n\n"
    "3. Connect the board and click \"Flash\". Every port is tried in turn unless one is chosen "
    "under \"Settings\", where a device path can also be typed in.\n\n"
    "4. \"Verify\" compares the checked rows with the flash, \"Read flash\" saves the flash into "
    "a file, \"Erase\" erases a range or the whole flash, \"Flash ID\" names the flash chip, "
    "\"Read MAC\" reads the chip's MAC address.\n\n"
    "The log pane says what happens; its context menu clears and saves it.");

// The parent deletes the action; the caller still connects it and puts it where the user can reach
// it. The object name lets findChild() find it.
QAction* action(const QString& icon, const QString& text, const QString& name, QObject* parent)
{
    auto* each = new QAction(QIcon(icon), text, parent);
    each->setObjectName(name);
    return each;
}

} // namespace

MainWindow::MainWindow() : QMainWindow()
{
    _toolbar = addToolBar("");
    // The widgets start without a parent. The splitters, the layout and the tabs adopt them below,
    // and setCentralWidget() makes the window the owner of them all.
    _bin_table = new BinTable;
    _bin_table->setObjectName("bin_table");
    _com_box = new ComBox;
    _com_box->setObjectName("com_box");
    _log = new Log;
    _log->setObjectName("log");
    _monitor = new MonitorPane;
    _monitor->setObjectName("monitor");

    resize(window_width, window_height);
    setWindowTitle(window_title);
    setWindowIcon(QIcon(":/images/logo.png"));

    // The main window's default context menu offers to hide the toolbar. This policy drops the
    // request, where NoContextMenu would pass it on to the window.
    _toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    _toolbar->setFloatable(false);
    _toolbar->setMovable(false);
    // Two actions share the folder icon: their names tell them apart.
    _toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    auto* add_directory = action(":/dark/folder_open.svg", "Add directory", "add_directory", this);
    connect(add_directory, &QAction::triggered, _bin_table, &BinTable::addDirectory);
    auto* add_binaries = action(":/dark/folder_open.svg", "Add binaries", "add_binaries", this);
    // A shortcut works only while its action belongs to a widget, so adding the action to the
    // toolbar below is what makes the keys work.
    add_binaries->setShortcut(QKeySequence::Open);
    connect(add_binaries, &QAction::triggered, _bin_table, &BinTable::addFiles);
    _toolbar->addAction(add_binaries);
    auto* replace = action(":/dark/folder_open.svg", "Replace", "replace", this);
    replace->setShortcut(QKeySequence("Ctrl+Shift+O"));
    connect(replace, &QAction::triggered, _bin_table, &BinTable::replaceFiles);
    _toolbar->addAction(replace);
    auto* remove_binaries = action(":/dark/trash.svg", "Remove binaries", "remove_binaries", this);
    connect(remove_binaries, &QAction::triggered, _bin_table, &BinTable::removeFiles);

    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("help_menu");
    auto* about = action(":/dark/dialog_help.svg", "&About", "about", this);
    connect(about, &QAction::triggered, this, &MainWindow::about);
    auto* usage = action(":/dark/dialog_help.svg", "&Usage", "usage", this);
    connect(usage, &QAction::triggered, this, &MainWindow::usage);
    help->addAction(usage);
    help->addAction(about);

    _splitter = new QSplitter(Qt::Vertical);
    _splitter->setObjectName("splitter");
    // Dragging the handle cannot shrink the table or the panes below it to nothing.
    _splitter->setChildrenCollapsible(false);
    _splitter->addWidget(_bin_table);
    // The log pane and the monitor side by side.
    auto* panes = new QSplitter;
    panes->setObjectName("panes");
    panes->addWidget(_log);
    panes->addWidget(_monitor);
    // Has to follow addWidget(), because without a parent the call does nothing. With the switch
    // off and no output yet, it hides the monitor.
    _monitor->showWhenInUse();
    _splitter->addWidget(panes);
    // The indexes follow the order of the addWidget() calls: 0 is the table, 1 the log with the
    // monitor. A split saved by an earlier run replaces this one in restoreState().
    _splitter->setStretchFactor(0, bin_table_stretch);
    _splitter->setStretchFactor(1, log_stretch);

    auto* flash_page = new QWidget;
    flash_page->setObjectName("flash_page");
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(QMargins());
    // Spare height goes to the splitter; the connection panel keeps the height it asks for.
    layout->addWidget(_splitter, 1);
    layout->addWidget(_com_box, 0);
    flash_page->setLayout(layout);

    _production = new ProductionPanel;
    _production->setObjectName("production");
    _tabs = new QTabWidget;
    _tabs->setObjectName("tabs");
    _tabs->setDocumentMode(true);
    _tabs->addTab(flash_page, "Images");
    _tabs->addTab(_production, "Production");
    setCentralWidget(_tabs);
    // A start takes the settings of the images view, then the table's images.
    connect(_production, &ProductionPanel::imagesWanted, this,
            [this] { _production->setJobOptions(_com_box->laneOptions()); });
    // Slots run in the order they were connected, so this connection has to stay after the one
    // that sets the options.
    connect(_production, &ProductionPanel::imagesWanted, _bin_table, &BinTable::readBinaries);
    connect(_bin_table, &BinTable::binaries, _production, &ProductionPanel::setImages);

    // The same signal is connected to the production panel above, so both receive the images,
    // whichever of them asked.
    connect(_bin_table, &BinTable::binaries, _com_box, &ComBox::binaries);
    connect(_bin_table, &BinTable::writeRefused, _com_box, &ComBox::writeRefused);
    // The images are read as their files are when a job starts, and go to the panel then.
    connect(_com_box, &ComBox::imagesWanted, _bin_table, &BinTable::readBinaries);
    connect(_com_box, &ComBox::jobStarted, _log, &Log::beginJob);
    connect(_com_box, &ComBox::flashSizeReported, _bin_table, &BinTable::setFlashSize);
    // The monitor: its switch beside "Flash"; it runs when switched on and after each job that
    // succeeded, and a job that starts ends it first and takes the port.
    _com_box->addBesideFlash(_monitor->switchButton());
    // A settings error is only logged and starts nothing. While a job runs, nothing starts here
    // either: the job has the port, and the jobEnded connection below starts the monitor once the
    // job succeeds.
    connect(_monitor, &MonitorPane::switchedOn, this, [this] {
        const JobSettingsParse settings = _com_box->currentSettings();
        if (!settings.settings)
            qCritical().noquote() << settings.error;
        else if (!_com_box->jobRunning())
            _monitor->start(*settings.settings);
    });
    // The slot runs as a direct call, so the signal returns to the connection panel only after
    // stop() has waited for the monitor's thread. A queued connection would return while the port
    // is still open.
    connect(_com_box, &ComBox::jobStarted, _monitor, &MonitorPane::stop);
    // The monitor starts with the settings the signal carries; the panel is not read again.
    connect(_com_box, &ComBox::jobEnded, this, [this](bool succeeded, const JobSettings& settings) {
        if (succeeded && _monitor->switchButton()->isChecked())
            _monitor->start(settings);
    });

    // Each call links one pair, so the Tab key goes from the table to the log, the monitor and the
    // connection panel.
    setTabOrder(_bin_table, _log);
    setTabOrder(_log, _monitor);
    setTabOrder(_monitor, _com_box);
    restoreState();
}

// Hides QMainWindow::restoreState(), which takes a byte array and restores toolbars and docks. A
// missing key reads as an empty value, so a first run passes through here too.
void MainWindow::restoreState()
{
    const QSettings settings;
    const QSize size = settings.value("window/size").toSize();
    // Without a saved size the QSize is invalid, and the 640 by 640 set in the constructor stays.
    if (size.isValid())
        resize(size);
    const QByteArray splitter = settings.value("window/splitter").toByteArray();
    if (!splitter.isEmpty())
        _splitter->restoreState(splitter);
    _com_box->restoreSettings(settings);
    _bin_table->setLastFolder(settings.value("table/folder").toString());
    const QVariantList rows = settings.value("table/rows").toList();
    for (const QVariant& each : rows) {
        const QVariantMap row = each.toMap();
        _bin_table->addSavedRow(row.value("path").toString(), row.value("offset").toString(),
                                row.value("checked").toBool());
    }
}

// Runs only from closeEvent(), once the window is really going to close.
void MainWindow::saveState() const
{
    QSettings settings;
    settings.setValue("window/size", size());
    settings.setValue("window/splitter", _splitter->saveState());
    _com_box->saveSettings(settings);
    settings.setValue("table/folder", _bin_table->lastFolder());
    QVariantList rows;
    const ImageList& images = _bin_table->images();
    for (qsizetype i = 0; i < images.size(); ++i) {
        const ImageRow& row = images.at(i);
        // The offset is stored as the row's text, not as a number, and restoreState() hands it
        // back as text. The three keys must match the ones read there.
        rows.append(
            QVariantMap{{"path", row.path}, {"offset", row.offset_text}, {"checked", row.checked}});
    }
    // The whole list is replaced, so removed rows do not come back, and a table left empty is
    // empty at the next start.
    settings.setValue("table/rows", rows);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (_com_box->jobRunning() || _production->running()) {
        QMessageBox question(QMessageBox::Question, window_title,
                             "A job is running. Stop it and close the window?");
        QPushButton* stop = question.addButton("Stop and close", QMessageBox::AcceptRole);
        QPushButton* keep = question.addButton("Keep running", QMessageBox::RejectRole);
        // Enter and Escape both mean "Keep running", so a stray key does not stop a job.
        question.setDefaultButton(keep);
        question.setEscapeButton(keep);
        question.exec();
        if (question.clickedButton() != stop) {
            // Ignoring the event leaves the window open; nothing has been stopped or saved at this
            // point.
            event->ignore();
            return;
        }
        _com_box->stopJob();
        _production->stopAll();
    }
    saveState();
    QMainWindow::closeEvent(event);
}

void MainWindow::about()
{
    QMessageBox box;
    box.setObjectName("about_box");
    box.setWindowTitle(window_title);
    // With the name and version that main() sets, the text begins with "Ferrolin 0.0.0".
    box.setText(QCoreApplication::applicationName() + " " + QCoreApplication::applicationVersion() +
                "\n\nWith \"--trace\" ticked under "
                "\"Settings\", every byte on the line is written to " +
                trace_file_path());
    box.setDetailedText("@Version\n" + QCoreApplication::applicationVersion() + "\n\n" +
                        "@GitHub\n" + project_web_address);
    box.setStandardButtons(QMessageBox::Ok);
    box.setIconPixmap(QPixmap(":/images/logo.png"));
    box.exec();
}

void MainWindow::usage()
{
    QMessageBox box;
    box.setObjectName("usage_box");
    box.setWindowTitle("Usage");
    box.setText(usage_text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}
