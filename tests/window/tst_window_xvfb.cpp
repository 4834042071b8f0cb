// The real window on a real display (run under Xvfb by ctest): started by gui(), driven by
// keyboard events alone, it writes the sample build into a virtual chip, and what the user
// sees is measured on pictures of the screen: the path cells elided in the middle, a visible
// focus mark on every control that Tab reaches, borders of 3:1 and text of 4.5:1 contrast.
// With FERROLIN_SCREENSHOT set, the picture of the window after the write is saved there.
#include "chip_process.h"
#include "gui.h"
#include "main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr int job_timeout_ms = 60000;
constexpr int dialog_timeout_ms = 5000;
constexpr int max_tab_presses = 60;
constexpr qsizetype sector_size = 4096;
constexpr double border_contrast = 3.0;
constexpr double text_contrast = 4.5;
constexpr double focus_contrast = 3.0;

struct Image {
    uint32_t offset;
    QByteArray bytes;
};

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The picture of a widget as the screen shows it.
QImage shot(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The colour that most pixels of the picture have.
QRgb commonest(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

// The strongest contrast of any pixel of the picture against the given background: for text,
// the colour of its stems.
double strongest(const QImage& image, QRgb background)
{
    double best = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, contrast(image.pixel(x, y), background));
    }
    return best;
}

// Where in a picture of one line of text an ellipsis stands, as a share of the text's width
// (0 at its first ink, 1 at its last); -1 when there is none. An ellipsis is ink on the
// baseline alone, with nothing above it, over most of a glyph's width (a full stop is much
// narrower), between glyphs that rise higher.
double ellipsisPlace(const QImage& cell, int advance)
{
    const QRgb background = commonest(cell);
    // Per column its highest and lowest ink; the baseline is the commonest lowest ink.
    QList<int> top(cell.width(), -1);
    QList<int> bottom(cell.width(), -1);
    QHash<int, int> bottoms;
    for (int x = 0; x < cell.width(); ++x) {
        for (int y = 0; y < cell.height(); ++y) {
            if (contrast(cell.pixel(x, y), background) < 2)
                continue;
            if (top[x] < 0)
                top[x] = y;
            bottom[x] = y;
        }
        if (bottom[x] >= 0)
            ++bottoms[bottom[x]];
    }
    if (bottoms.isEmpty())
        return -1;
    int baseline = bottoms.cbegin().key();
    for (auto it = bottoms.cbegin(); it != bottoms.cend(); ++it) {
        if (it.value() > bottoms.value(baseline))
            baseline = it.key();
    }
    int left = 0;
    while (top[left] < 0)
        ++left;
    int right = cell.width() - 1;
    while (top[right] < 0)
        --right;
    constexpr int dot_height = 2;
    // Runs of columns that are empty or hold low ink only; the extent of that low ink.
    int first_low = -1;
    int last_low = -1;
    for (int x = left; x <= right; ++x) {
        if (top[x] < 0)
            continue;
        if (top[x] >= baseline - dot_height && bottom[x] <= baseline) {
            if (first_low < 0)
                first_low = x;
            last_low = x;
            continue;
        }
        if (first_low >= 0 && 4 * (last_low - first_low + 1) >= 3 * advance)
            return double((first_low + last_low) / 2 - left) / (right - left);
        first_low = -1;
    }
    return -1;
}

} // namespace

class TestWindowXvfb : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == "xcb",
                 qPrintable("a real display is needed, not " + QGuiApplication::platformName()));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _settings.path());
    }

    void writesTheSampleBuildByKeyboard()
    {
        // Deep enough that no path fits its cell.
        const QString build = _folder.filePath("a-folder-with-a-long-name/and-another-one-below-"
                                               "it/where-the-firmware-build-lies/sample");
        const QList<Image> images = sampleBuild(build);
        QCOMPARE(images.size(), 3);
        QVERIFY(_chip.start({"--chip", "esp32s3"}));
        // No port is searched: the user types the chip's device into the port selector.
        qputenv("FERROLIN_TEST_PORTS", "");

        QTimer::singleShot(0, this, [this, build] {
            drive(build + "/flasher_args.json");
            if (MainWindow* window = mainWindow())
                window->close();
        });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [this] {
            fail("the window was still open after " + _step);
            QCoreApplication::exit(1);
        });
        guard.start(2 * job_timeout_ms);
        const int result = gui(*qApp);
        for (const QString& failure : _failure)
            std::fprintf(stderr, "%s\n", qPrintable(failure));
        QVERIFY2(_failure.isEmpty(), qPrintable(_failure.value(0)));
        QCOMPARE(result, 0);

        QVERIFY2(_log.endsWith("\nDone"), qPrintable(_log));
        QCOMPARE(_rows, 3);
        // The whole flash: as a chip nobody wrote to, but for each image's sectors, erased and
        // then holding the image.
        ChipProcess untouched;
        QVERIFY(untouched.start({"--chip", "esp32s3"}));
        QByteArray expected = untouched.stopAndReadFlash();
        QCOMPARE(expected.size(), 4 << 20);
        for (const Image& image : images) {
            const qsizetype end =
                (image.offset + image.bytes.size() + sector_size - 1) / sector_size * sector_size;
            expected.replace(image.offset, end - image.offset,
                             QByteArray(end - image.offset, '\xff'));
            expected.replace(image.offset, image.bytes.size(), image.bytes);
        }
        QVERIFY(_chip.stopAndReadFlash() == expected);

        // Every path cell is too narrow for its path and shows both ends, joined in the middle.
        QCOMPARE(_ellipses.size(), 3);
        for (const double place : _ellipses)
            QVERIFY2(place > 0.2 && place < 0.8, qPrintable(QString::number(place)));
    }

private:
    QList<Image> sampleBuild(const QString& folder)
    {
        QProcess make;
        make.start("python3",
                   {FERROLIN_SOURCE_DIR "/tools/make-sample-build", folder, "--chip", "esp32s3"});
        if (!make.waitForFinished() || make.exitCode() != 0)
            return {};
        QList<Image> images;
        for (const QByteArray& line : make.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() != 2)
                continue;
            QFile file(QString::fromUtf8(fields.at(1)));
            if (!file.open(QIODevice::ReadOnly))
                return {};
            images.append({fields.at(0).toUInt(nullptr, 0), file.readAll()});
        }
        return images;
    }

    static MainWindow* mainWindow()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<MainWindow*>(widget); window && window->isVisible())
                return window;
        }
        return nullptr;
    }

    // Keys go to the control that has the keyboard, shortcuts first, as the display sends them.
    static QWidget* keyboard()
    {
        // A dialog takes the keyboard while it is open, even where no window manager passes
        // the display's focus to it.
        if (QWidget* modal = QApplication::activeModalWidget())
            return modal->focusWidget() ? modal->focusWidget() : modal;
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus : QApplication::activeWindow();
    }

    static void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(keyboard(), key, modifiers);
    }

    static void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(keyboard(), c.toLatin1());
    }

    void fail(const QString& why)
    {
        _failure.append(why);
    }

    // Tab until the named control has the focus, checking the focus mark of each control
    // passed on the way.
    bool tabTo(const QString& name)
    {
        for (int i = 0; i < max_tab_presses; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (focus && focus->objectName() == name)
                return true;
            if (!focus) {
                fail("nothing has the keyboard on the way to " + name);
                return false;
            }
            checkFocusMark(focus);
            key(Qt::Key_Tab);
        }
        fail("Tab does not reach " + name);
        return false;
    }

    // The focused control looks different from itself without focus, by 3:1 somewhere along
    // its outline, and its border and text have their contrast.
    void checkFocusMark(QWidget* focus)
    {
        if (!focus || _marked.contains(focus->objectName()))
            return;
        _marked.append(focus->objectName());
        QWidget* window = focus->window();
        const QRect place(focus->mapTo(window, QPoint()), focus->size());
        const QImage focused = shot(window).copy(place);
        focus->clearFocus();
        const QImage around = shot(window);
        const QImage plain = around.copy(place);
        focus->setFocus(Qt::TabFocusReason);
        int marked = 0;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x)
                marked += contrast(focused.pixel(x, y), plain.pixel(x, y)) >= focus_contrast;
        }
        if (marked < std::min(plain.width(), plain.height()))
            fail(QString("%1 shows no focus mark (%2 pixels change by 3:1)")
                     .arg(focus->objectName())
                     .arg(marked));
        checkContrast(focus, plain, around, place);
    }

    // The border against what is around the control, the text against the control's face.
    void checkContrast(QWidget* control, const QImage& plain, const QImage& around,
                       const QRect& place)
    {
        // What is around the control: the commonest colour of a ring of a few pixels.
        constexpr int ring = 3;
        QHash<QRgb, int> counts;
        const QRect outer = place.adjusted(-ring, -ring, ring, ring).intersected(around.rect());
        for (int y = outer.top(); y <= outer.bottom(); ++y) {
            for (int x = outer.left(); x <= outer.right(); ++x) {
                if (!place.contains(x, y))
                    ++counts[around.pixel(x, y)];
            }
        }
        const auto most = std::max_element(counts.cbegin(), counts.cend());
        const QRgb outside = most == counts.cend() ? around.pixel(place.topLeft()) : most.key();
        const QRgb border = plain.pixel(0, plain.height() / 2);
        // A control drawn without a border of its own (a check box) is seen by its text.
        const QImage inside = plain.copy(plain.rect().adjusted(2, 2, -2, -2));
        const QRgb face = commonest(inside);
        if (border != face && border != outside && contrast(border, outside) < border_contrast)
            fail(QString("%1: border %2 on %3 has %4:1")
                     .arg(control->objectName(), QColor(border).name(), QColor(outside).name())
                     .arg(contrast(border, outside), 0, 'f', 2));
        const auto* button = qobject_cast<QAbstractButton*>(control);
        if (button && !button->text().isEmpty() && strongest(inside, face) < text_contrast)
            fail(QString("%1: text on %2 has %3:1")
                     .arg(control->objectName(), QColor(face).name())
                     .arg(strongest(inside, face), 0, 'f', 2));
    }

    void drive(const QString& description)
    {
        MainWindow* window = mainWindow();
        // Without a window manager nothing hands out the keyboard but the window itself.
        if (window)
            window->activateWindow();
        if (!window || !QTest::qWaitForWindowActive(window)) {
            fail("the window does not become active");
            return;
        }
        // Ctrl+O, the description's path typed into the dialog, Enter.
        _step = "Ctrl+O";
        QTimer::singleShot(0, this, [this, description] {
            if (!QTest::qWaitFor(
                    [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
                    dialog_timeout_ms)) {
                fail("Ctrl+O opens no file dialog");
                return;
            }
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!QTest::qWaitForWindowExposed(dialog))
                fail("the file dialog is not shown");
            _step = "typing the path into the file dialog";
            type(description);
            // The first Enter may only close the completion list.
            for (int i = 0; i < 3 && dialog->isVisible(); ++i) {
                key(Qt::Key_Return);
                QTest::qWait(50);
            }
            if (dialog->isVisible()) {
                fail("the file dialog does not take the typed path");
                dialog->reject();
            }
        });
        key(Qt::Key_O, Qt::ControlModifier);
        auto* table = window->findChild<QTableWidget*>("bin_table");
        _rows = table->rowCount();
        if (_rows == 0) {
            fail("the dialog added no rows");
            return;
        }

        // Every path is too long for its cell.
        const int advance = table->fontMetrics().horizontalAdvance('x');
        for (int row = 0; row < table->rowCount(); ++row) {
            const QRect cell = table->visualItemRect(table->item(row, 0));
            const QRect text = cell.adjusted(cell.height(), 2, -3, -2);
            _ellipses.append(ellipsisPlace(shot(table->viewport()).copy(text), advance));
        }

        // Settings open, the chip's device typed in, then Flash.
        _step = "the import";
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) {
            fail("the window does not get the keyboard back from the dialog");
            return;
        }
        table->setFocus(Qt::TabFocusReason);
        if (!tabTo("settings_button"))
            return;
        key(Qt::Key_Space);
        if (!tabTo("port"))
            return;
        key(Qt::Key_A, Qt::ControlModifier);
        type(_chip.port());
        if (!tabTo("flash"))
            return;
        auto* flash = window->findChild<QPushButton*>("flash");
        _step = "Space on Flash";
        key(Qt::Key_Space);
        if (!flash->isChecked()) {
            fail("Space on Flash starts no job");
            return;
        }
        if (!QTest::qWaitFor([flash] { return !flash->isChecked() && flash->text() == "Flash"; },
                             job_timeout_ms))
            fail("the job does not end");
        _step = "the job";
        QTest::qWait(100);
        _log = window->findChild<QTextEdit*>("log")->toPlainText();

        const QImage picture = shot(window);
        const QByteArray output = qgetenv("FERROLIN_SCREENSHOT");
        if (!output.isEmpty())
            picture.save(QString::fromLocal8Bit(output));
    }

    QTemporaryDir _folder;
    QTemporaryDir _settings;
    ChipProcess _chip;
    // What went wrong on the way, all of it.
    QStringList _failure;
    // The last step the drive began.
    QString _step;
    QString _log;
    int _rows = 0;
    QStringList _marked;
    QList<double> _ellipses;
};

int main(int argc, char* argv[])
{
    QApplication::setApplicationName("Ferrolin");
    QApplication::setApplicationVersion("0.0.0");
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    TestWindowXvfb test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_xvfb.moc"
